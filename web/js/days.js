// Tells the blocker which habits are due and done: the due lists of the next
// seven days (so blocking follows the habits across midnight even when the
// page sleeps) and the done lists of the same days. Archived habits are never
// due; a habit done N times a week stops being due once it has them.
import { ScreenTime } from "./native.js";
import { addDays, dayKey, isDue } from "./dates.js";
import { activeHabits, data, doneOn } from "./store.js";

export async function syncDays(today = new Date()) {
  const days = {}, done = {};
  for (let i = 0; i < 7; i++) {
    const date = addDays(today, i), key = dayKey(date);
    days[key] = activeHabits().filter((h) => isDue(h, date, data.history)).map((h) => h.id);
    done[key] = doneOn(key);
  }
  try { await ScreenTime.setDays({ days, done }); } catch { /* logged by the plugin client */ }
}
