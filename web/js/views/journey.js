// History (the menu's "journey" tab): a calendar per habit over months, in
// which any past day can be ticked or corrected, so a forgotten tick does not
// break a streak for good.
import { h, announce, plural } from "../ui.js";
import { activeHabits, data, doneOn, habitById, save, setDone } from "../store.js";
import { addDays, bestStreak, dayKey, formatDate, fromKey, isDue, streak, streakUnit } from "../dates.js";

let monthsShown = 3;
export const showMonths = (n) => { monthsShown = n; };

const chosen = (path) => {
  const id = path.startsWith("/journey/") ? decodeURIComponent(path.slice(9)) : "";
  return habitById(id) || activeHabits()[0] || data.habits[0] || null;
};
export const title = (path) => { const habit = chosen(path); return habit ? `History · ${habit.name}` : "History"; };

const LEGEND = [["done", "✓", "done"], ["missed", "✗", "missed"], ["open", "○", "due, still open"], ["not-due", "–", "not due"], ["future", "·", "to come"]];
const longDay = (d) => formatDate(d, { weekday: "long", day: "numeric", month: "long", year: "numeric" });

function mark(habit, date, key, todayKey, createdKey) {
  if (key > todayKey) return LEGEND[4];
  if (doneOn(key).includes(habit.id)) return LEGEND[0];
  if (key < createdKey || !isDue(habit, date, data.history)) return LEGEND[3];
  if (key === todayKey || habit.perWeek) return LEGEND[2];
  return LEGEND[1];
}

function toggle(habit, key) {
  const done = !doneOn(key).includes(habit.id);
  // A tick before the habit's first day moves its first day back.
  if (done && key < dayKey(new Date(habit.createdAt))) { habit.createdAt = +fromKey(key); save(); }
  setDone(habit.id, key, done);
  announce(`${habit.name}, ${longDay(fromKey(key))}: ${done ? "done" : "not done"}`);
}

// Arrow keys move a day or a week; only one day of the calendar is a Tab stop.
function onKey(e) {
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
  if (!step || !e.target.dataset.day) return;
  const next = document.getElementById("day-" + dayKey(addDays(fromKey(e.target.dataset.day), step)));
  if (!next) return;
  e.preventDefault();
  e.target.tabIndex = -1;
  next.tabIndex = 0;
  next.focus();
}

function month(habit, first, todayKey, focusKey) {
  const days = [];
  for (let d = first; d.getMonth() === first.getMonth(); d = addDays(d, 1)) days.push(d);
  const lead = (first.getDay() + 6) % 7;
  const name = formatDate(first, { month: "long", year: "numeric" });
  const createdKey = dayKey(new Date(habit.createdAt));
  return h("section", { class: "month", "aria-label": name }, h("h3", {}, name),
    h("div", { class: "cal", role: "group", "aria-label": name },
      ["M", "T", "W", "T", "F", "S", "S"].map((l) => h("span", { class: "wd", "aria-hidden": "true" }, l)),
      Array.from({ length: lead }, () => h("span", { class: "pad" })),
      days.map((d) => {
        const key = dayKey(d);
        const [cls, sign, said] = mark(habit, d, key, todayKey, createdKey);
        const future = key > todayKey, label = `${longDay(d)}: ${said}`;
        return h("button", { type: "button", class: "cell " + cls + (key === todayKey ? " today" : ""), id: "day-" + key,
          "data-day": key, tabindex: key === focusKey ? "0" : "-1", disabled: future, "aria-pressed": cls === "done" ? "true" : "false",
          "aria-label": label, title: label, onclick: () => toggle(habit, key) },
          h("span", { class: "num" }, String(d.getDate())), h("span", { class: "sign", "aria-hidden": "true" }, sign));
      })));
}

export function render(navigate, path) {
  const habit = chosen(path);
  // A link can ask for a number of months (?months=12: the whole year).
  const asked = Number(new URLSearchParams(location.search).get("months"));
  if (asked > 0) monthsShown = Math.min(120, asked);
  const head = h("header", { class: "page-head" }, h("h1", {}, "History"),
    h("p", { class: "sub" }, "Tick or correct any past day."));
  if (!habit) return h("div", {}, head, h("p", { class: "card hint" }, "No habits yet. Their calendars show here."));
  const today = new Date(), todayKey = dayKey(today);
  const created = new Date(habit.createdAt);
  const earliest = new Date(Math.min(+created, +today));
  const monthsSince = (today.getFullYear() - earliest.getFullYear()) * 12 + today.getMonth() - earliest.getMonth() + 1;
  const count = Math.max(1, Math.min(monthsShown, monthsSince + 1));
  const months = Array.from({ length: count }, (_, i) => new Date(today.getFullYear(), today.getMonth() - i, 1));
  const days = streak(habit, data.history, today), unit = streakUnit(habit);
  return h("div", {}, head,
    h("div", { class: "card row wrap" },
      h("label", { class: "with-unit", for: "history-habit" }, "Habit ",
        h("select", { id: "history-habit", onchange: (e) => navigate("/journey/" + encodeURIComponent(e.target.value)) },
          data.habits.map((x) => h("option", { value: x.id, selected: x === habit }, x.name + (x.archivedAt ? " (archived)" : ""))))),
      h("span", { class: "hint" }, `${plural(days, unit)} in a row · best ${plural(bestStreak(habit, data.history, today), unit)}`)),
    h("ul", { class: "legend", "aria-label": "Marks" }, LEGEND.map(([cls, sign, said]) =>
      h("li", {}, h("span", { class: "cell " + cls, "aria-hidden": "true" }, h("span", { class: "sign" }, sign)), said))),
    h("div", { class: "months", onkeydown: onKey }, months.map((first) => month(habit, first, todayKey, todayKey))),
    count < monthsSince + 1 ? h("div", { class: "actions center" },
      h("button", { id: "history-more", onclick: () => { monthsShown += 3; navigate(path); document.getElementById("history-more")?.focus(); } },
        "Show three more months")) : null);
}
