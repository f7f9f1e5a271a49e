// Today: the habits due today with their ticks and streaks, and the week.
import { h, announce, plural } from "../ui.js";
import { data, doneOn, setDone } from "../store.js";
import { dayKey, isDue, longDate, streak, weekOf, weekdayShort } from "../dates.js";

export function progress(today = new Date()) {
  const due = data.habits.filter((habit) => isDue(habit, today));
  const done = due.filter((habit) => doneOn(dayKey(today)).includes(habit.id));
  return { due, done };
}

export const title = () => {
  const { due, done } = progress();
  return due.length ? `Today · ${done.length} of ${due.length} done` : "Today";
};

function habitRow(habit, key) {
  const done = doneOn(key).includes(habit.id);
  const id = "done-" + habit.id;
  const days = streak(habit, data.history);
  return h("li", { class: "habit" + (done ? " done" : "") },
    h("input", { type: "checkbox", id, checked: done, onchange: (e) => {
      setDone(habit.id, key, e.target.checked);
      announce(`${habit.name} ${e.target.checked ? "done" : "not done"}`);
    } }),
    h("label", { for: id }, h("span", { class: "name" }, habit.name),
      habit.groupId ? h("span", { class: "badge", title: "Apps and sites stay blocked until done" }, "Blocks until done") : null),
    h("span", { class: "streak" }, days ? `${plural(days, "day")} in a row` : ""));
}

function weekTable(today) {
  const week = weekOf(today);
  const todayKey = dayKey(today);
  return h("table", { class: "week", "aria-label": "This week" },
    h("thead", {}, h("tr", {}, h("th", { scope: "col" }, "Habit"),
      week.map((d) => h("th", { scope: "col", class: dayKey(d) === todayKey ? "today" : "" }, weekdayShort(d))))),
    h("tbody", {}, data.habits.map((habit) => h("tr", {}, h("th", { scope: "row" }, habit.name),
      week.map((d) => {
        const key = dayKey(d);
        const due = isDue(habit, d);
        const done = doneOn(key).includes(habit.id);
        const future = key > todayKey;
        const before = key < dayKey(new Date(habit.createdAt));
        const [mark, said] = !due || before ? ["–", "not due"] : done ? ["✓", "done"] : future ? ["·", "due"] : key === todayKey ? ["○", "due"] : ["✗", "missed"];
        return h("td", { class: said.replace(" ", "-"), "aria-label": `${weekdayShort(d)}: ${said}` }, mark);
      })))));
}

export function render(navigate) {
  const today = new Date();
  const key = dayKey(today);
  const { due, done } = progress(today);
  const head = h("header", { class: "page-head" },
    h("h1", {}, "Today"), h("p", { class: "sub" }, longDate(today)));
  if (!data.habits.length) {
    return h("div", {}, head, h("section", { class: "card empty" },
      h("h2", {}, "Start with one small habit"),
      h("p", {}, "Norvane keeps your habits, runs focus sessions and keeps distractions away until you're done."),
      h("button", { class: "primary", onclick: () => navigate("/habits/new") }, "New habit…")));
  }
  return h("div", {}, head,
    h("section", { class: "card", "aria-labelledby": "due-h" },
      h("div", { class: "card-head" }, h("h2", { id: "due-h" }, "Due today"),
        h("span", { class: "meter", role: "status" }, due.length ? `${done.length} of ${due.length} done` : "Nothing due")),
      due.length ? h("ul", { class: "habits" }, due.map((habit) => habitRow(habit, key)))
                 : h("p", { class: "hint" }, "No habit is due today. Enjoy the day.")),
    h("section", { class: "card", "aria-labelledby": "week-h" }, h("h2", { id: "week-h" }, "This week"), weekTable(today)));
}
