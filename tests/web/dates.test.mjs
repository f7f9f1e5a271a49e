// Day keys and streaks of the web application.
import { test } from "node:test";
import assert from "node:assert/strict";

const web = process.env.NORVANE_WEB;
const { dayKey, streak, addDays, clock } = await import(`${web}/js/dates.js`);

test("day keys are the local date, zero-padded", () => {
  assert.equal(dayKey(new Date(2026, 0, 5, 23, 59)), "2026-01-05");
  assert.equal(dayKey(new Date(2026, 11, 31, 0, 0)), "2026-12-31");
  assert.equal(dayKey(new Date(999, 2, 7)), "0999-03-07");
});

test("a streak counts due days done in a row, and today still open does not break it", () => {
  const today = new Date(2026, 2, 11, 15);  // a Wednesday
  const key = (n) => dayKey(addDays(today, n));
  const every = { id: "h", weekdays: [0, 1, 2, 3, 4, 5, 6], createdAt: +new Date(2026, 0, 1) };
  const weekdaysOnly = { ...every, weekdays: [1, 2, 3, 4, 5] };
  const cases = [
    { name: "nothing done", habit: every, done: [], want: 0 },
    { name: "today open, three days before done", habit: every, done: [-1, -2, -3], want: 3 },
    { name: "today and yesterday done", habit: every, done: [0, -1], want: 2 },
    { name: "a missed day ends it", habit: every, done: [0, -1, -3, -4], want: 2 },
    { name: "days it is not due are skipped", habit: weekdaysOnly, done: [-1, -2, -5, -6], want: 4 },  // Tue Mon Fri Thu
    { name: "nothing before the habit existed", habit: { ...every, createdAt: +addDays(today, -1) }, done: [0, -1, -2], want: 2 },
  ];
  for (const c of cases) {
    const history = {};
    for (const n of c.done) history[key(n)] = ["h"];
    assert.equal(streak(c.habit, history, today), c.want, c.name);
  }
});

test("clock shows minutes, and hours from an hour on", () => {
  assert.deepEqual([0, 59.9, 547, 3599, 3600, -3].map(clock), ["0:00", "0:59", "9:07", "59:59", "1:00:00", "0:00"]);
});
