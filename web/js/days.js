// Tells the blocker which habits are due and done: the due lists of the next
// seven days (so blocking follows the habits across midnight even when the
// page sleeps) and the done lists of the same days.
import { ScreenTime } from "./native.js";
import { addDays, dayKey, isDue } from "./dates.js";
import { data, doneOn } from "./store.js";

export async function syncDays(today = new Date()) {
  const days = {}, done = {};
  for (let i = 0; i < 7; i++) {
    const date = addDays(today, i), key = dayKey(date);
    days[key] = data.habits.filter((h) => isDue(h, date)).map((h) => h.id);
    done[key] = doneOn(key);
  }
  try { await ScreenTime.setDays({ days, done }); } catch { /* logged by the plugin client */ }
}
