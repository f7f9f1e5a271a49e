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

export const weekdayShort = (date) => date.toLocaleDateString(undefined, { weekday: "short" });
export const weekdayLong = (date) => date.toLocaleDateString(undefined, { weekday: "long" });
export const longDate = (date) => date.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });

const doneOnDay = (habit, history, date) => (history[dayKey(date)] || []).includes(habit.id);
const startOfDay = (ms) => new Date(ms).setHours(0, 0, 0, 0);

// Times the habit was done in the week (Monday first) that holds `date`.
export const doneInWeek = (habit, history, date) => weekOf(date).filter((d) => doneOnDay(habit, history, d)).length;

// A habit on fixed weekdays is due on those (0 = Sunday, as Date counts
// them). A habit done "N times a week" is due on any day until it has been
// done N times that week; a day it was done on stays due, so it shows ticked.
export function isDue(habit, date, history = {}) {
  if (!habit.perWeek) return habit.weekdays.includes(date.getDay());
  if (doneOnDay(habit, history, date)) return true;
  return doneInWeek(habit, history, date) < habit.perWeek;
}

export const scheduleText = (habit) => habit.perWeek
  ? `${habit.perWeek} ${habit.perWeek === 1 ? "time" : "times"} a week`
  : habit.weekdays.length === 7 ? "every day" : `${habit.weekdays.length} ${habit.weekdays.length === 1 ? "day" : "days"} a week`;

export const streakUnit = (habit) => (habit.perWeek ? "week" : "day");

// Weeks in a row, counting back from this one, in which the habit was done
// its N times; this week still short of N does not break it.
function weekStreak(habit, history, today) {
  const created = startOfDay(habit.createdAt);
  let count = 0;
  for (let i = 0; i < 530; i++) {
    const monday = weekOf(addDays(today, -7 * i))[0];
    if (addDays(monday, 6) < created) break;
    if (doneInWeek(habit, history, monday) >= habit.perWeek) count++;
    else if (i > 0) break;
  }
  return count;
}

// Days in a row, counting back from today, on which a due habit was done; a
// day that is due today and not yet done does not break the streak. A habit
// done N times a week counts weeks instead.
export function streak(habit, history, today = new Date()) {
  if (habit.perWeek) return weekStreak(habit, history, today);
  const created = startOfDay(habit.createdAt);
  let count = 0;
  for (let i = 0; i < 3660; i++) {
    const day = addDays(today, -i);
    if (day < created) break;
    if (!isDue(habit, day)) continue;
    if (doneOnDay(habit, history, day)) count++;
    else if (i > 0) break;
  }
  return count;
}

// The longest run of due days (or weeks) done, from the habit's first day to today.
export function bestStreak(habit, history, today = new Date()) {
  const created = new Date(startOfDay(habit.createdAt));
  let best = 0, run = 0;
  if (habit.perWeek) {
    for (let monday = weekOf(created)[0]; monday <= today; monday = addDays(monday, 7)) {
      if (doneInWeek(habit, history, monday) >= habit.perWeek) best = Math.max(best, ++run);
      else if (addDays(monday, 6) < today) run = 0;
    }
    return best;
  }
  for (let day = created; day <= today; day = addDays(day, 1)) {
    if (!isDue(habit, day)) continue;
    if (doneOnDay(habit, history, day)) best = Math.max(best, ++run);
    else if (dayKey(day) !== dayKey(today)) run = 0;
  }
  return best;
}

// The share of what was due in the `days` days up to today that was done
// (0..1), or null when nothing was due. Days before the habit existed do not
// count; weekly habits count their N per week, at most N.
export function completion(habit, history, days, today = new Date()) {
  const from = new Date(Math.max(+addDays(today, -(days - 1)), startOfDay(habit.createdAt)));
  if (from > today) return null;
  let due = 0, done = 0;
  if (habit.perWeek) {
    const weeks = new Map();
    for (let day = from; day <= today; day = addDays(day, 1)) {
      const monday = dayKey(weekOf(day)[0]);
      const w = weeks.get(monday) || { days: 0, done: 0 };
      w.days++;
      if (doneOnDay(habit, history, day)) w.done++;
      weeks.set(monday, w);
    }
    for (const w of weeks.values()) {
      const wanted = Math.max(1, Math.round(habit.perWeek * w.days / 7));
      due += wanted;
      done += Math.min(w.done, wanted);
    }
  } else {
    for (let day = from; day <= today; day = addDays(day, 1)) {
      if (!isDue(habit, day)) continue;
      const isDone = doneOnDay(habit, history, day);
      if (dayKey(day) === dayKey(today) && !isDone) continue;  // today is still open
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
