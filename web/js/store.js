// The page's own data in the web view's persistent storage. One versioned
// document under one key, written whole after every change, so a reader never
// sees half an update; documents from older versions are upgraded in place
// and never dropped, so an update of Norvane keeps every habit and its history.
export const KEY = "norvane.data";
export const VERSION = 2;
const POINTS_LOG = 200;

export const empty = () => ({
  version: VERSION,
  // { id, name, weekdays: [0..6], perWeek?: 1..7, createdAt, archivedAt?, groupId?,
  //   reminder?: { hour, minute, slots: { weekday: notification id } } }
  habits: [],
  history: {},         // day key -> ids of the habits done that day
  points: 0,
  pointsLog: [],       // newest last: { at, points, why }
  focus: { work: 25, rest: 5, rounds: 4, habitId: "", longRest: 15, longEvery: 4 },
  focusLog: {},        // day key -> minutes of finished work rounds
  session: null,       // the running focus session, as the tray shows it
  settings: { lock: false, lockSeconds: 30, welcomed: false, friend: "" },
  remindedLate: { day: "", ids: [] },  // reminders shown at start for times passed while away
  nextNotificationId: 1,
});

// Older documents gain what is new; nothing they hold is dropped.
export function upgrade(doc) {
  const base = empty();
  const merged = { ...base, ...doc, focus: { ...base.focus, ...(doc.focus || {}) },
                   settings: { ...base.settings, ...(doc.settings || {}) } };
  merged.habits = Array.isArray(merged.habits) ? merged.habits : [];
  for (const habit of merged.habits) {
    if (!Array.isArray(habit.weekdays)) habit.weekdays = [0, 1, 2, 3, 4, 5, 6];
    // A daily reminder of version 1 is withdrawn and replaced by one per due weekday.
    if (habit.reminder && !habit.reminder.slots) {
      habit.reminder = { hour: habit.reminder.hour, minute: habit.reminder.minute, slots: {}, legacyId: habit.reminder.id };
    }
  }
  if (!merged.history || typeof merged.history !== "object") merged.history = {};
  if (!Array.isArray(merged.pointsLog)) merged.pointsLog = [];
  if (!merged.focusLog || typeof merged.focusLog !== "object") merged.focusLog = {};
  if (!merged.remindedLate || typeof merged.remindedLate !== "object") merged.remindedLate = { day: "", ids: [] };
  // A document written by a newer Norvane keeps its number, so it is never
  // marked as this version's and its unknown fields stay as they are.
  merged.version = Math.max(VERSION, Number(doc.version) || 0);
  return merged;
}

function read() {
  try {
    const text = localStorage.getItem(KEY);
    if (!text) return empty();
    const doc = JSON.parse(text);
    if (!doc || typeof doc !== "object" || Array.isArray(doc)) throw new Error("not an object");
    if (doc.version > VERSION) console.warn("data from a newer Norvane; keeping unknown fields");
    return upgrade(doc);
  } catch (error) {
    // Keep the unreadable text aside instead of overwriting it.
    console.error("stored data unreadable, kept under", KEY + ".unreadable", error);
    try { localStorage.setItem(KEY + ".unreadable", localStorage.getItem(KEY) || ""); } catch { /* full */ }
    return empty();
  }
}

const listeners = new Set();
export const data = read();

export function save() {
  try {
    localStorage.setItem(KEY, JSON.stringify(data));
  } catch (error) {
    console.error("saving failed", error);
  }
  for (const listener of listeners) listener();
}

export const onChange = (listener) => listeners.add(listener);

// Replaces the whole document at once (an import): every field is swapped in
// one step and written once, so a failure leaves the old document in place.
export function replaceAll(doc) {
  const next = upgrade(doc);
  localStorage.setItem(KEY, JSON.stringify(next));
  for (const key of Object.keys(data)) delete data[key];
  Object.assign(data, next);
  for (const listener of listeners) listener();
}

export function newId(prefix) {
  const random = crypto.getRandomValues(new Uint32Array(2));
  return `${prefix}-${Date.now().toString(36)}${random[0].toString(36)}${random[1].toString(36)}`.slice(0, 24);
}

export const habitById = (id) => data.habits.find((h) => h.id === id);
export const activeHabits = () => data.habits.filter((h) => !h.archivedAt);
export const doneOn = (key) => data.history[key] || [];

export function addPoints(points, why, at = Date.now()) {
  data.points = Math.max(0, data.points + points);
  data.pointsLog.push({ at, points, why });
  if (data.pointsLog.length > POINTS_LOG) data.pointsLog.splice(0, data.pointsLog.length - POINTS_LOG);
}

export function setDone(habitId, key, done) {
  const list = new Set(doneOn(key));
  const before = list.has(habitId);
  if (done) list.add(habitId); else list.delete(habitId);
  if (before === done) return false;
  if (list.size) data.history[key] = [...list]; else delete data.history[key];
  const habit = habitById(habitId);
  addPoints(done ? 10 : -10, `${habit ? habit.name : "A habit"} ${done ? "done" : "undone"} (${key})`);
  save();
  return true;
}
