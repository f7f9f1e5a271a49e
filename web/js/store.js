// The page's own data in the web view's persistent storage. One versioned
// document under one key, written whole after every change, so a reader never
// sees half an update; documents from older versions are upgraded in place
// and never dropped, so an update of Norvane keeps every habit and its history.
const KEY = "norvane.data";
const VERSION = 1;

const empty = () => ({
  version: VERSION,
  habits: [],          // { id, name, weekdays: [0..6], createdAt, groupId?, reminder?: { id, hour, minute } }
  history: {},         // day key -> ids of the habits done that day
  points: 0,
  focus: { work: 25, rest: 5, rounds: 4, habitId: "" },
  session: null,       // the running focus session, as the tray shows it
  nextNotificationId: 1,
});

function upgrade(data) {
  const base = empty();
  const merged = { ...base, ...data, focus: { ...base.focus, ...(data.focus || {}) } };
  merged.habits = Array.isArray(merged.habits) ? merged.habits : [];
  merged.version = VERSION;
  return merged;
}

function read() {
  try {
    const text = localStorage.getItem(KEY);
    if (!text) return empty();
    const data = JSON.parse(text);
    if (!data || typeof data !== "object") throw new Error("not an object");
    if (data.version > VERSION) console.warn("data from a newer Norvane; keeping unknown fields");
    return upgrade(data);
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

export function newId(prefix) {
  const random = crypto.getRandomValues(new Uint32Array(2));
  return `${prefix}-${Date.now().toString(36)}${random[0].toString(36)}${random[1].toString(36)}`.slice(0, 24);
}

export const habitById = (id) => data.habits.find((h) => h.id === id);
export const doneOn = (key) => data.history[key] || [];

export function setDone(habitId, key, done) {
  const list = new Set(doneOn(key));
  const before = list.has(habitId);
  if (done) list.add(habitId); else list.delete(habitId);
  if (before === done) return false;
  data.history[key] = [...list];
  data.points = Math.max(0, data.points + (done ? 10 : -10));
  save();
  return true;
}
