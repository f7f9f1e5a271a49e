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

const { isDue, bestStreak, completion } = await import(`${web}/js/dates.js`);

test("a habit done N times a week is due until it has them, and its streak counts weeks", () => {
  const wed = new Date(2026, 2, 11, 15);
  const key = (n) => dayKey(addDays(wed, n));
  const twice = { id: "s", weekdays: [], perWeek: 2, createdAt: +new Date(2026, 0, 1) };
  const history = {};
  const tick = (...ns) => { for (const n of ns) history[key(n)] = ["s"]; };
  assert.equal(isDue(twice, wed, history), true, "nothing done this week");
  tick(-2);                                   // Monday
  assert.equal(isDue(twice, wed, history), true, "once of twice");
  tick(0);                                    // and today
  assert.equal(isDue(twice, wed, history), true, "a day it was done on stays due (it shows ticked)");
  assert.equal(isDue(twice, addDays(wed, 1), history), false, "Thursday: the week has its two");
  assert.equal(isDue(twice, addDays(wed, 5), history), true, "next Monday is a new week");
  tick(-9, -7, -14, -13);                     // the two weeks before, twice each
  assert.equal(streak(twice, history, wed), 3, "three weeks in a row");
  tick(-28, -27);                             // a week with a gap before it
  assert.equal(bestStreak(twice, history, wed), 3);
  delete history[key(0)];
  assert.equal(streak(twice, history, wed), 2, "this week short of two does not break the run, nor count");
});

test("best streak and completion rates over days, weeks and a year", () => {
  const today = new Date(2026, 2, 11, 15);
  const key = (n) => dayKey(addDays(today, n));
  const daily = { id: "d", weekdays: [0, 1, 2, 3, 4, 5, 6], createdAt: +addDays(today, -29) };
  const history = {};
  for (let n = -29; n <= -1; n++) if (n !== -10 && n !== -20) history[key(n)] = ["d"];
  assert.equal(bestStreak(daily, history, today), 9, "from day -19 to -11");
  assert.equal(streak(daily, history, today), 9, "today open, -9 to -1");
  assert.equal(completion(daily, history, 7, today), 1, "last week all done; today still open is not counted");
  assert.equal(completion(daily, history, 30, today), 27 / 29);
  assert.equal(completion(daily, history, 365, today), 27 / 29, "days before the habit existed do not count");
  assert.equal(completion({ ...daily, createdAt: +addDays(today, 1) }, history, 7, today), null, "nothing due yet");
  history[key(0)] = ["d"];
  assert.equal(completion(daily, history, 7, today), 1);
  assert.equal(bestStreak(daily, history, today), 10, "today done makes the latest run the best");
});
