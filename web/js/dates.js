// Day keys ("YYYY-MM-DD" of the local date), weeks, schedules and streaks.
const pad = (n, width = 2) => String(n).padStart(width, "0");

export function dayKey(date = new Date()) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function addDays(date, days) {
  const d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  d.setDate(d.getDate() + days);
  return d;
}

export const fromKey = (key) => { const [y, m, d] = key.split("-").map(Number); return new Date(y, m - 1, d); };

// The seven days of the week that holds `date`, Monday first.
export function weekOf(date = new Date()) {
  const offset = (date.getDay() + 6) % 7;
  return Array.from({ length: 7 }, (_, i) => addDays(date, i - offset));
}

// Dates in words. A formatter is made once per set of options: making one
// for every date (toLocaleDateString) costs far more than the formatting.
const formatters = new Map();
export function formatDate(date, options) {
  const key = JSON.stringify(options);
  let format = formatters.get(key);
  if (!format) formatters.set(key, (format = new Intl.DateTimeFormat(undefined, options)));
  return format.format(date);
}
export const weekdayShort = (date) => formatDate(date, { weekday: "short" });
export const weekdayLong = (date) => formatDate(date, { weekday: "long" });
export const longDate = (date) => formatDate(date, { weekday: "long", month: "long", day: "numeric" });

// Loops over days count whole days of the local calendar as numbers (days
// since 1970-01-01 of that calendar) and read keys and weekdays from them
// with UTC arithmetic: the local fields of a Date far from today cost a time
// zone look-up each, which over years of history dominated every screen.
const DAY_MS = 86_400_000;
export const dayNumber = (date) => Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / DAY_MS);
const keys = new Map();
export function keyOf(n) {
  let key = keys.get(n);
  if (key === undefined) {
    const u = new Date(n * DAY_MS);
    key = `${pad(u.getUTCFullYear(), 4)}-${pad(u.getUTCMonth() + 1)}-${pad(u.getUTCDate())}`;
    keys.set(n, key);
  }
  return key;
}
const weekdayOf = (n) => (((n + 4) % 7) + 7) % 7;   // 1 January 1970 was a Thursday
const mondayOf = (n) => n - ((weekdayOf(n) + 6) % 7);
const createdDay = (habit) => dayNumber(new Date(habit.createdAt));
const doneN = (habit, history, n) => { const ids = history[keyOf(n)]; return !!ids && ids.includes(habit.id); };
function doneInWeekN(habit, history, n) {
  const monday = mondayOf(n);
  let count = 0;
  for (let i = 0; i < 7; i++) if (doneN(habit, history, monday + i)) count++;
  return count;
}
function isDueN(habit, n, history) {
  if (!habit.perWeek) return habit.weekdays.includes(weekdayOf(n));
  return doneN(habit, history, n) || doneInWeekN(habit, history, n) < habit.perWeek;
}

// Times the habit was done in the week (Monday first) that holds `date`.
export const doneInWeek = (habit, history, date) => doneInWeekN(habit, history, dayNumber(date));

// A habit on fixed weekdays is due on those (0 = Sunday, as Date counts
// them). A habit done "N times a week" is due on any day until it has been
// done N times that week; a day it was done on stays due, so it shows ticked.
export const isDue = (habit, date, history = {}) => isDueN(habit, dayNumber(date), history);

export const scheduleText = (habit) => habit.perWeek
  ? `${habit.perWeek} ${habit.perWeek === 1 ? "time" : "times"} a week`
  : habit.weekdays.length === 7 ? "every day" : `${habit.weekdays.length} ${habit.weekdays.length === 1 ? "day" : "days"} a week`;

export const streakUnit = (habit) => (habit.perWeek ? "week" : "day");

// Weeks in a row, counting back from this one, in which the habit was done
// its N times; this week still short of N does not break it.
function weekStreak(habit, history, today) {
  const created = createdDay(habit);
  let count = 0;
  for (let i = 0, monday = mondayOf(today); i < 530 && monday + 6 >= created; i++, monday -= 7) {
    if (doneInWeekN(habit, history, monday) >= habit.perWeek) count++;
    else if (i > 0) break;
  }
  return count;
}

// Days in a row, counting back from today, on which a due habit was done; a
// day that is due today and not yet done does not break the streak. A habit
// done N times a week counts weeks instead.
export function streak(habit, history, date = new Date()) {
  const today = dayNumber(date);
  if (habit.perWeek) return weekStreak(habit, history, today);
  const created = createdDay(habit);
  let count = 0;
  for (let n = today; n >= created && n > today - 3660; n--) {
    if (!isDueN(habit, n, history)) continue;
    if (doneN(habit, history, n)) count++;
    else if (n < today) break;
  }
  return count;
}

// The longest run of due days (or weeks) done, from the habit's first day to today.
export function bestStreak(habit, history, date = new Date()) {
  const today = dayNumber(date), created = createdDay(habit);
  let best = 0, run = 0;
  if (habit.perWeek) {
    for (let monday = mondayOf(created); monday <= today; monday += 7) {
      if (doneInWeekN(habit, history, monday) >= habit.perWeek) best = Math.max(best, ++run);
      else if (monday + 6 < today) run = 0;
    }
    return best;
  }
  for (let n = created; n <= today; n++) {
    if (!isDueN(habit, n, history)) continue;
    if (doneN(habit, history, n)) best = Math.max(best, ++run);
    else if (n !== today) run = 0;
  }
  return best;
}

// The share of what was due in the `days` days up to today that was done
// (0..1), or null when nothing was due. Days before the habit existed do not
// count; weekly habits count their N per week, at most N.
export function completion(habit, history, days, date = new Date()) {
  const today = dayNumber(date);
  const from = Math.max(today - (days - 1), createdDay(habit));
  if (from > today) return null;
  let due = 0, done = 0;
  if (habit.perWeek) {
    const weeks = new Map();
    for (let n = from; n <= today; n++) {
      const monday = mondayOf(n);
      const w = weeks.get(monday) || { days: 0, done: 0 };
      w.days++;
      if (doneN(habit, history, n)) w.done++;
      weeks.set(monday, w);
    }
    for (const w of weeks.values()) {
      const wanted = Math.max(1, Math.round(habit.perWeek * w.days / 7));
      due += wanted;
      done += Math.min(w.done, wanted);
    }
  } else {
    for (let n = from; n <= today; n++) {
      if (!isDueN(habit, n, history)) continue;
      const isDone = doneN(habit, history, n);
      if (n === today && !isDone) continue;  // today is still open
      due++;
      if (isDone) done++;
    }
  }
  return due ? done / due : null;
}

// "m:ss", or "h:mm:ss" from an hour on.
export function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
  return h ? `${h}:${pad(m)}:${pad(r)}` : `${m}:${pad(r)}`;
}
