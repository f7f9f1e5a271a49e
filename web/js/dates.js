// Day keys ("YYYY-MM-DD" of the local date), weeks and streaks.
const pad = (n, width = 2) => String(n).padStart(width, "0");

export function dayKey(date = new Date()) {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function addDays(date, days) {
  const d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  d.setDate(d.getDate() + days);
  return d;
}

// The seven days of the week that holds `date`, Monday first.
export function weekOf(date = new Date()) {
  const offset = (date.getDay() + 6) % 7;
  return Array.from({ length: 7 }, (_, i) => addDays(date, i - offset));
}

export const weekdayShort = (date) => date.toLocaleDateString(undefined, { weekday: "short" });
export const weekdayLong = (date) => date.toLocaleDateString(undefined, { weekday: "long" });
export const longDate = (date) => date.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });

// A habit is due on the weekdays it lists (0 = Sunday, as Date counts them).
export const isDue = (habit, date) => habit.weekdays.includes(date.getDay());

// Days in a row, counting back from today, on which a due habit was done; a
// day that is due today and not yet done does not break the streak.
export function streak(habit, history, today = new Date()) {
  let count = 0;
  for (let i = 0; i < 3660; i++) {
    const day = addDays(today, -i);
    if (day < new Date(habit.createdAt).setHours(0, 0, 0, 0)) break;
    if (!isDue(habit, day)) continue;
    const done = (history[dayKey(day)] || []).includes(habit.id);
    if (done) count++;
    else if (i > 0) break;
  }
  return count;
}

// "m:ss", or "h:mm:ss" from an hour on.
export function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
  return h ? `${h}:${pad(m)}:${pad(r)}` : `${m}:${pad(r)}`;
}
