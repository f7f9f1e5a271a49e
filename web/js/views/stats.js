// Statistics: streaks and completion rates per habit, and the minutes of
// focus per day and per week, as small charts.
import { h, plural, section } from "../ui.js";
import { data } from "../store.js";
import { addDays, bestStreak, completion, dayKey, doneInWeek, formatDate, streak, streakUnit, weekOf } from "../dates.js";
import { bars } from "../charts.js";

export const title = () => "Statistics";
const percent = (rate) => (rate === null ? "–" : `${Math.round(rate * 100)}%`);
const short = (d) => formatDate(d, { day: "numeric", month: "numeric" });

function habitCard(habit, today) {
  const unit = streakUnit(habit);
  const weeks = Array.from({ length: 12 }, (_, i) => weekOf(addDays(today, -7 * (11 - i)))[0]);
  const wanted = habit.perWeek || habit.weekdays.length || 1;
  const values = weeks.map((monday) => {
    const count = doneInWeek(habit, data.history, monday);
    return { label: short(monday), value: Math.min(count, wanted), text: `${count} of ${wanted}` };
  });
  return h("section", { class: "card stat", "aria-label": habit.name },
    h("h2", {}, habit.name, habit.archivedAt ? h("span", { class: "hint" }, " (archived)") : null),
    h("dl", { class: "figures" },
      h("div", {}, h("dt", {}, "Streak"), h("dd", {}, plural(streak(habit, data.history, today), unit))),
      h("div", {}, h("dt", {}, "Best"), h("dd", {}, plural(bestStreak(habit, data.history, today), unit))),
      h("div", {}, h("dt", {}, "Week"), h("dd", {}, percent(completion(habit, data.history, 7, today)))),
      h("div", {}, h("dt", {}, "Month"), h("dd", {}, percent(completion(habit, data.history, 30, today)))),
      h("div", {}, h("dt", {}, "Year"), h("dd", {}, percent(completion(habit, data.history, 365, today))))),
    bars(values, { title: `${habit.name}, times done per week`, max: wanted, labelEvery: 3 }));
}

export function focusFigures(today = new Date()) {
  const days = Array.from({ length: 14 }, (_, i) => addDays(today, i - 13)).map((d) =>
    ({ label: String(d.getDate()), value: data.focusLog[dayKey(d)] || 0, text: `${data.focusLog[dayKey(d)] || 0} min` }));
  const weeks = Array.from({ length: 12 }, (_, i) => weekOf(addDays(today, -7 * (11 - i)))).map((week) => {
    const minutes = week.reduce((sum, d) => sum + (data.focusLog[dayKey(d)] || 0), 0);
    return { label: short(week[0]), value: minutes, text: `${minutes} min` };
  });
  return { days, weeks };
}

export function render() {
  const today = new Date();
  const { days, weeks } = focusFigures(today);
  const thisWeek = weeks[weeks.length - 1].value;
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Statistics")),
    section("Focus",
      h("p", {}, `Today ${plural(days[days.length - 1].value, "minute")} · this week ${plural(thisWeek, "minute")}`),
      h("div", { class: "charts" },
        h("figure", {}, bars(days, { title: "Focus minutes per day, last two weeks", labelEvery: 2 }), h("figcaption", {}, "Minutes per day")),
        h("figure", {}, bars(weeks, { title: "Focus minutes per week, last twelve weeks", labelEvery: 3 }), h("figcaption", {}, "Minutes per week")))),
    data.habits.length ? data.habits.map((habit) => habitCard(habit, today)) : h("p", { class: "card hint" }, "No habits yet."));
}
