// Export and import of the page's data. The export is the whole document
// under a format marker and its version; an import checks all of it first
// and then replaces everything in one write, or changes nothing and says why.
import { data, replaceAll, VERSION } from "./store.js";

export const FORMAT = "norvane";
const DAY = /^\d{4}-\d{2}-\d{2}$/;

export function exportJson(now = Date.now()) {
  const { session, ...rest } = data;
  return JSON.stringify({ format: FORMAT, version: data.version, exportedAt: new Date(now).toISOString(), data: { ...rest, session: null } }, null, 1);
}

// One row per habit and day it was done. A cell that a spreadsheet would take
// for a formula (=, +, -, @ first) is written as text.
const cell = (value) => {
  let text = String(value);
  if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
};
export function exportCsv() {
  const names = new Map(data.habits.map((habit) => [habit.id, habit.name]));
  const rows = [["date", "habit", "habit id"]];
  for (const key of Object.keys(data.history).sort()) {
    for (const id of data.history[key]) rows.push([key, names.get(id) ?? "(deleted habit)", id]);
  }
  return rows.map((row) => row.map(cell).join(",")).join("\r\n") + "\r\n";
}

export class ImportError extends Error {}

// Returns the document an import would put in place, or throws an
// ImportError that tells the user what is wrong with the file.
export function checkImport(text) {
  let file;
  try { file = JSON.parse(text); } catch { throw new ImportError("This file is not a Norvane export: it is not JSON."); }
  if (!file || typeof file !== "object" || file.format !== FORMAT || !file.data || typeof file.data !== "object") {
    throw new ImportError("This file is not a Norvane export.");
  }
  const version = Number(file.version);
  if (!Number.isInteger(version) || version < 1) throw new ImportError("This export has no valid version number.");
  if (version > VERSION) {
    throw new ImportError(`This export comes from a newer Norvane (data version ${version}; this one reads up to ${VERSION}). Update Norvane to import it.`);
  }
  const doc = file.data;
  if (!Array.isArray(doc.habits)) throw new ImportError("The export has no list of habits.");
  const ids = new Set();
  doc.habits.forEach((habit, i) => {
    const where = `Habit ${i + 1}`;
    if (!habit || typeof habit !== "object") throw new ImportError(`${where} is not a habit.`);
    if (typeof habit.id !== "string" || !habit.id || ids.has(habit.id)) throw new ImportError(`${where} has a missing or repeated id.`);
    ids.add(habit.id);
    if (typeof habit.name !== "string" || !habit.name.trim()) throw new ImportError(`${where} has no name.`);
    if (!Array.isArray(habit.weekdays) || habit.weekdays.some((d) => !Number.isInteger(d) || d < 0 || d > 6)) {
      throw new ImportError(`“${habit.name}” has invalid weekdays.`);
    }
    if (habit.perWeek !== undefined && !(Number.isInteger(habit.perWeek) && habit.perWeek >= 1 && habit.perWeek <= 7)) {
      throw new ImportError(`“${habit.name}” has an invalid number of times a week.`);
    }
    if (!habit.perWeek && !habit.weekdays.length) throw new ImportError(`“${habit.name}” is due on no day.`);
    if (!Number.isFinite(habit.createdAt)) throw new ImportError(`“${habit.name}” has no valid creation time.`);
  });
  if (!doc.history || typeof doc.history !== "object" || Array.isArray(doc.history)) throw new ImportError("The export has no history.");
  for (const [key, list] of Object.entries(doc.history)) {
    if (!DAY.test(key) || !Array.isArray(list) || list.some((id) => typeof id !== "string")) {
      throw new ImportError(`The history entry “${key.slice(0, 20)}” is not valid.`);
    }
  }
  if (doc.points !== undefined && !(Number.isFinite(doc.points) && doc.points >= 0)) throw new ImportError("The points balance is not valid.");
  if (doc.focusLog !== undefined && (typeof doc.focusLog !== "object" || Object.entries(doc.focusLog || {}).some(([k, v]) => !DAY.test(k) || !Number.isFinite(v)))) {
    throw new ImportError("The focus minutes are not valid.");
  }
  return { ...doc, version };
}

// Puts a checked document in place of the current one. The running focus
// session stays (it is not part of an export); reminder ids carry on from the
// larger counter so no new reminder reuses one still scheduled.
export function applyImport(doc) {
  const next = JSON.parse(JSON.stringify(doc));
  next.session = data.session;
  next.nextNotificationId = Math.max(Number(next.nextNotificationId) || 1, data.nextNotificationId);
  for (const habit of next.habits) if (habit.reminder) habit.reminder.slots = {};
  replaceAll(next);
}
