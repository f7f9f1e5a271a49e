// Habit reminders through the notification plugin: one weekly notification
// per due weekday of a habit, with Done and Snooze buttons; answers come back
// as actions. A habit done today has today's reminder withdrawn (moved to the
// same weekday next week) and gets it back when it is unticked; a reminder
// whose time passed while Norvane was closed is shown once when it starts.
import { LocalNotifications } from "./native.js";
import { activeHabits, data, habitById, save, setDone } from "./store.js";
import { addDays, dayKey, isDue } from "./dates.js";
import { announce } from "./ui.js";

export const ACTION_TYPE = "habit-reminder";
const SNOOZE_MINUTES = 10;
const SEEN_KEY = "norvane.seen";
export const state = { permission: "prompt", lastAction: null };
const listeners = new Set();
export const onReminderChange = (listener) => listeners.add(listener);
const changed = () => { for (const l of listeners) l(); };

function takeId() { return data.nextNotificationId++; }

const content = (habit) => ({
  title: habit.name,
  body: "Still due today. Done already? Mark it from here.",
  actionTypeId: ACTION_TYPE,
  extra: { habitId: habit.id },
});

export const reminderText = (r) => `${String(r.hour).padStart(2, "0")}:${String(r.minute).padStart(2, "0")}`;
// The weekdays on which the habit may be due: its own, or every day for "N times a week".
const reminderDays = (habit) => (habit.perWeek ? [0, 1, 2, 3, 4, 5, 6] : habit.weekdays);
const atTime = (date, r) => new Date(date.getFullYear(), date.getMonth(), date.getDate(), r.hour, r.minute).getTime();

// What each weekday's notification should be from `now` on: the weekly
// repeat, or, when the habit is not due on that day's next occurrence (done
// already, or its times this week reached), a one-off a week later.
export function plan(habit, now = Date.now()) {
  const today = new Date(now), r = habit.reminder;
  return reminderDays(habit).map((weekday) => {
    const date = addDays(today, (weekday - today.getDay() + 7) % 7);
    if (isDue(habit, date, data.history) && !(data.history[dayKey(date)] || []).includes(habit.id)) {
      return { weekday, on: { weekday: weekday + 1, hour: r.hour, minute: r.minute } };
    }
    return { weekday, at: atTime(addDays(date, 7), r) };
  });
}

const signatures = new Map();
const signature = (habit, now) => (habit.reminder && !habit.archivedAt ? JSON.stringify([habit.reminder.hour, habit.reminder.minute, plan(habit, now)]) : "");

// Brings the notifications of these habits in line with their reminders, in
// one cancel and one schedule call.
export async function syncReminders(habits = data.habits, now = Date.now()) {
  const cancel = [], schedule = [];
  let allocated = false;
  for (const habit of habits) {
    const r = habit.reminder;
    signatures.set(habit.id, signature(habit, now));
    if (!r) continue;
    if (r.legacyId) { cancel.push({ id: r.legacyId }); delete r.legacyId; allocated = true; }
    for (const id of Object.values(r.slots)) cancel.push({ id });
    if (habit.archivedAt) continue;
    for (const slot of plan(habit, now)) {
      if (!r.slots[slot.weekday]) { r.slots[slot.weekday] = takeId(); allocated = true; }
      schedule.push({ id: r.slots[slot.weekday], ...content(habit), schedule: slot.on ? { on: slot.on } : { at: slot.at } });
    }
    for (const weekday of Object.keys(r.slots)) {
      if (!reminderDays(habit).includes(Number(weekday))) { delete r.slots[weekday]; allocated = true; }
    }
  }
  if (allocated) save();
  if (cancel.length) await LocalNotifications.cancel({ notifications: cancel }).catch(() => {});
  if (schedule.length) await LocalNotifications.schedule({ notifications: schedule }).catch(() => {});
}

// After any change (a tick, an untick, a new schedule): only the habits
// whose notifications would differ are sent again.
export function syncChanged(now = Date.now()) {
  const stale = data.habits.filter((habit) => signatures.get(habit.id) !== signature(habit, now));
  return stale.length ? syncReminders(stale, now) : Promise.resolve();
}

// Sets (or replaces) the habit's reminder; a null time clears it.
export async function setReminder(habit, time) {
  const old = habit.reminder;
  if (!time) {
    if (!old) return;
    const ids = [...Object.values(old.slots || {}), ...(old.legacyId ? [old.legacyId] : [])];
    delete habit.reminder;
    signatures.set(habit.id, "");
    save();
    await LocalNotifications.cancel({ notifications: ids.map((id) => ({ id })) }).catch(() => {});
    return;
  }
  const [hour, minute] = time.split(":").map(Number);
  habit.reminder = { ...(old || { slots: {} }), hour, minute };
  save();
  await syncReminders([habit]);
}

// At start: for each habit still due and not done today whose reminder time
// passed since Norvane last ran, one notification now, at most once a day.
export async function remindLate(now = Date.now(), lastSeen = Number(localStorage.getItem(SEEN_KEY)) || 0) {
  const today = new Date(now), key = dayKey(today);
  if (data.remindedLate.day !== key) data.remindedLate = { day: key, ids: [] };
  const late = activeHabits().filter((habit) => {
    const r = habit.reminder;
    if (!r || data.remindedLate.ids.includes(habit.id)) return false;
    const at = atTime(today, r);
    return at <= now && at > lastSeen && isDue(habit, today, data.history) && !(data.history[key] || []).includes(habit.id);
  });
  if (!late.length) return;
  const notifications = late.map((habit) => ({ id: takeId(), ...content(habit) }));
  data.remindedLate.ids.push(...late.map((habit) => habit.id));
  save();
  await LocalNotifications.schedule({ notifications }).catch(() => {});
}

// Remembers that Norvane is running, so a later start knows which reminder
// times it was away for.
export function markSeen(now = Date.now()) {
  try { localStorage.setItem(SEEN_KEY, String(now)); } catch { /* full */ }
}

export async function refreshPermission() {
  const answer = await LocalNotifications.checkPermissions().catch(() => null);
  state.permission = (answer && answer.display) || "unavailable";
  changed();
}

export async function requestPermission() {
  const answer = await LocalNotifications.requestPermissions().catch(() => null);
  state.permission = (answer && answer.display) || state.permission;
  changed();
}

function oneOff(habit, at) {
  const id = takeId();
  save();
  return LocalNotifications.schedule({ notifications: [{ id, ...content(habit), schedule: { at } }] }).catch(() => {});
}

// A one-off reminder a few seconds from now, to see how reminders look.
export const sendTest = (habit) => oneOff(habit, Date.now() + 5000);

// "Done" ticks today only when the habit is due today.
export async function onAction(event, now = Date.now()) {
  const extra = (event && event.notification && event.notification.extra) || {};
  const habit = habitById(extra.habitId);
  state.lastAction = { actionId: event && event.actionId, habit: habit ? habit.name : null, at: now };
  if (habit && event.actionId === "done") {
    const today = new Date(now);
    if (!habit.archivedAt && isDue(habit, today, data.history)) {
      setDone(habit.id, dayKey(today), true);
      announce(`${habit.name} marked done`);
    } else {
      announce(`${habit.name} is not due today; nothing was marked`);
    }
  } else if (habit && event.actionId === "snooze") {
    await oneOff(habit, now + SNOOZE_MINUTES * 60_000);
    announce(`${habit.name}: reminding again in ${SNOOZE_MINUTES} minutes`);
  }
  changed();
}

export async function listen(navigate) {
  await LocalNotifications.registerActionTypes({
    types: [{ id: ACTION_TYPE, actions: [{ id: "done", title: "Done" }, { id: "snooze", title: `Snooze ${SNOOZE_MINUTES} min` }] }],
  }).catch(() => {});
  await LocalNotifications.addListener("localNotificationActionPerformed", (event) => {
    onAction(event);
    if (event && event.actionId === "tap") navigate("/today");
  });
  await refreshPermission();
  await syncReminders();
  await remindLate();
  markSeen();
  setInterval(() => markSeen(), 60_000);
}
