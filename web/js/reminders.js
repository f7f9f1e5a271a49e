// Habit reminders through the notification plugin: a daily notification per
// habit with Done and Snooze buttons; answers come back as actions.
import { LocalNotifications } from "./native.js";
import { data, habitById, save, setDone } from "./store.js";
import { dayKey } from "./dates.js";
import { announce } from "./ui.js";

export const ACTION_TYPE = "habit-reminder";
const SNOOZE_MINUTES = 10;
export const state = { permission: "prompt", lastAction: null };
const listeners = new Set();
export const onReminderChange = (listener) => listeners.add(listener);
const changed = () => { for (const l of listeners) l(); };

function nextId() {
  const id = data.nextNotificationId++;
  save();
  return id;
}

const content = (habit) => ({
  title: habit.name,
  body: "Still due today. Done already? Mark it from here.",
  actionTypeId: ACTION_TYPE,
  extra: { habitId: habit.id },
});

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

// Schedules (or replaces) the habit's daily reminder; null clears it.
export async function setReminder(habit, time) {
  if (habit.reminder) {
    await LocalNotifications.cancel({ notifications: [{ id: habit.reminder.id }] }).catch(() => {});
  }
  if (!time) {
    delete habit.reminder;
    save();
    return;
  }
  const [hour, minute] = time.split(":").map(Number);
  habit.reminder = { id: habit.reminder ? habit.reminder.id : nextId(), hour, minute };
  save();
  await LocalNotifications.schedule({
    notifications: [{ id: habit.reminder.id, ...content(habit), schedule: { on: { hour, minute } } }],
  }).catch(() => {});
}

// A one-off reminder a few seconds from now, to see how reminders look.
export async function sendTest(habit) {
  const at = Date.now() + 5000;
  await LocalNotifications.schedule({ notifications: [{ id: nextId(), ...content(habit), schedule: { at } }] })
    .catch(() => {});
}

async function snooze(habit) {
  const at = Date.now() + SNOOZE_MINUTES * 60_000;
  await LocalNotifications.schedule({ notifications: [{ id: nextId(), ...content(habit), schedule: { at } }] })
    .catch(() => {});
}

async function onAction(event) {
  const extra = (event && event.notification && event.notification.extra) || {};
  const habit = habitById(extra.habitId);
  state.lastAction = { actionId: event && event.actionId, habit: habit ? habit.name : null, at: Date.now() };
  if (habit && event.actionId === "done") {
    setDone(habit.id, dayKey(), true);
    announce(`${habit.name} marked done`);
  } else if (habit && event.actionId === "snooze") {
    await snooze(habit);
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
}
