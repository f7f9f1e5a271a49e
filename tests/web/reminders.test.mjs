// Habit reminders: one weekly notification per due weekday, withdrawn for a
// day the habit is done, shown late for times passed while Norvane was
// closed, and a "Done" that only ticks a day the habit is due.
import { test } from "node:test";
import assert from "node:assert/strict";
import { calls, install, lastCall } from "./fake-native.mjs";

// A version 1 document: a daily reminder under one id.
install({ "norvane.data": JSON.stringify({ version: 1, nextNotificationId: 8, habits: [
  { id: "old", name: "Stretch", weekdays: [1, 2, 3, 4, 5], createdAt: 0, reminder: { id: 7, hour: 7, minute: 0 } }] }) });
const web = process.env.NORVANE_WEB;
const reminders = await import(`${web}/js/reminders.js`);
const { data, setDone } = await import(`${web}/js/store.js`);
const { dayKey } = await import(`${web}/js/dates.js`);

const WED = new Date(2026, 2, 11, 7, 0);   // a Wednesday, 07:00
const at = (d, h, m) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), h, m).getTime();
const addDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, d.getHours(), d.getMinutes());
const habit = { id: "run", name: "Run", weekdays: [1, 3, 5], createdAt: 0 };
const scheduled = (id) => [...calls].reverse().filter((c) => c.methodName === "schedule")
  .flatMap((c) => c.options.notifications).find((n) => n.id === id);
const cancelled = () => lastCall("LocalNotifications.cancel").options.notifications.map((n) => n.id);

test("an older daily reminder is withdrawn and replaced by one per due weekday", async () => {
  await reminders.syncReminders(data.habits, +WED);
  assert.ok(cancelled().includes(7), "the daily notification 7 is cancelled");
  const sent = lastCall("LocalNotifications.schedule").options.notifications;
  assert.deepEqual(sent.map((n) => n.schedule.on && n.schedule.on.weekday).sort(), [2, 3, 4, 5, 6]);
  assert.ok(sent.every((n) => n.schedule.on && n.schedule.on.hour === 7 && !sent.includes(7)));
  assert.ok(!sent.some((n) => n.id === 7), "the old id is not used again");
});

test("a reminder repeats on the habit's due weekdays only, never daily", async () => {
  data.habits.push(habit);
  await reminders.setReminder(habit, "08:30");
  const sent = lastCall("LocalNotifications.schedule").options.notifications;
  assert.deepEqual(sent.map((n) => n.schedule.on), [
    { weekday: 2, hour: 8, minute: 30 }, { weekday: 4, hour: 8, minute: 30 }, { weekday: 6, hour: 8, minute: 30 }]);
  assert.ok(sent.every((n) => n.actionTypeId === "habit-reminder" && n.extra.habitId === "run"));
});

test("ticking today withdraws today's reminder until next week; unticking restores it", async () => {
  await reminders.syncReminders(data.habits, +WED);
  const wedId = habit.reminder.slots[3];
  const before = calls.length;
  setDone("run", dayKey(WED), true);
  await reminders.syncChanged(+WED);
  assert.ok(calls.length > before, "the tick changed the notifications");
  assert.ok(cancelled().includes(wedId));
  assert.deepEqual(scheduled(wedId).schedule, { at: at(addDays(WED, 7), 8, 30) }, "next Wednesday, once");
  assert.deepEqual(scheduled(habit.reminder.slots[1]).schedule.on, { weekday: 2, hour: 8, minute: 30 }, "Monday untouched");
  setDone("run", dayKey(WED), false);
  await reminders.syncChanged(+WED);
  assert.deepEqual(scheduled(wedId).schedule, { on: { weekday: 4, hour: 8, minute: 30 } });
  const quiet = calls.length;
  await reminders.syncChanged(+WED);
  assert.equal(calls.length, quiet, "nothing is sent again when nothing changed");
});

test("a habit done N times a week has the week's other days moved on once N are done", async () => {
  const twice = { id: "swim", name: "Swim", weekdays: [], perWeek: 2, createdAt: 0 };
  data.habits.push(twice);
  await reminders.setReminder(twice, "18:00");
  await reminders.syncReminders([twice], +WED);
  assert.equal(Object.keys(twice.reminder.slots).length, 7, "every day may be due");
  setDone("swim", dayKey(addDays(WED, -2)), true);  // Monday
  setDone("swim", dayKey(WED), true);
  await reminders.syncChanged(+WED);
  const fri = scheduled(twice.reminder.slots[5]).schedule;
  assert.deepEqual(fri, { at: at(addDays(WED, 9), 18, 0) }, "Friday's comes the week after");
});

test("Done ticks only a day the habit is due", async () => {
  const tue = addDays(WED, -1);
  const points = data.points;
  await reminders.onAction({ actionId: "done", notification: { extra: { habitId: "run" } } }, +tue);
  assert.deepEqual(data.history[dayKey(tue)] || [], [], "Tuesday is not a day Run is due");
  assert.equal(data.points, points, "and earns nothing");
  const fri = addDays(WED, 2);
  await reminders.onAction({ actionId: "done", notification: { extra: { habitId: "run" } } }, +fri);
  assert.deepEqual(data.history[dayKey(fri)], ["run"]);
  assert.equal(data.points, points + 10);
});

test("at start, a reminder time passed while Norvane was closed shows once that day", async () => {
  const mon = addDays(WED, 5);            // the next Monday, 07:00: Run is due at 08:30
  const later = at(mon, 9, 0);
  const lateFor = () => { const c = lastCall("LocalNotifications.schedule"); return c.options.notifications.filter((n) => !n.schedule).map((n) => n.extra.habitId); };
  const cases = [
    { name: "closed since last night", now: later, seen: at(mon, -2, 0), want: ["old", "run"] },
    { name: "the same day again", now: later + 60_000, seen: at(mon, -2, 0), want: [] },
  ];
  for (const c of cases) {
    const before = calls.length;
    await reminders.remindLate(c.now, c.seen);
    const fresh = calls.slice(before).filter((x) => x.methodName === "schedule");
    assert.deepEqual(fresh.length ? lateFor().sort() : [], c.want, c.name);
  }
  const tue = addDays(mon, 1);
  const cases2 = [
    { name: "running at the time", now: at(tue, 9, 0), seen: at(tue, 8, 45), want: [] },
    { name: "the time not reached yet", now: at(tue, 6, 0), seen: 0, want: [] },
  ];
  for (const c of cases2) {
    data.remindedLate = { day: "", ids: [] };
    const before = calls.length;
    await reminders.remindLate(c.now, c.seen);
    assert.equal(calls.slice(before).filter((x) => x.methodName === "schedule").length, 0, c.name);
  }
  // Done already, or not due that day (Run is not due on Tuesday; Stretch is, and is done).
  data.remindedLate = { day: "", ids: [] };
  setDone("old", dayKey(tue), true);
  const before = calls.length;
  await reminders.remindLate(at(tue, 9, 0), 0);
  assert.equal(calls.slice(before).filter((x) => x.methodName === "schedule").length, 0, "done or not due");
});
