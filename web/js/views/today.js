// Today: the habits due today with their ticks and streaks, the week, and,
// until the user is through with it, the first-run guide.
import { h, announce, plural, redraw } from "../ui.js";
import { activeHabits, data, doneOn, save, setDone } from "../store.js";
import { dayKey, isDue, longDate, streak, streakUnit, weekOf, weekdayShort } from "../dates.js";

export function progress(today = new Date()) {
  const due = activeHabits().filter((habit) => isDue(habit, today, data.history));
  const done = due.filter((habit) => doneOn(dayKey(today)).includes(habit.id));
  return { due, done };
}

export const title = () => {
  const { due, done } = progress();
  return due.length ? `Today · ${done.length} of ${due.length} done` : "Today";
};

// A tick is one deliberate click: the second click of a double click (say,
// on "Add habit", landing on the row that took the button's place) is not.
function onTick(habit, key) {
  return (e) => {
    if (e.detail > 1) { e.preventDefault(); return; }
  };
}

function habitRow(habit, key) {
  const done = doneOn(key).includes(habit.id);
  const id = "done-" + habit.id;
  const days = streak(habit, data.history);
  return h("li", { class: "habit" + (done ? " done" : "") },
    h("input", { type: "checkbox", id, checked: done, onclick: onTick(habit, key), onchange: (e) => {
      // The row, the count, today's mark in the week and the title change
      // here and now; the rest of the screen stays as it is.
      redraw.skipOnce = !habit.perWeek;   // a weekly habit's other days may change: draw all
      if (!setDone(habit.id, key, e.target.checked)) redraw.skipOnce = false;
      redrawTick(e.target.closest("li"), habit, key);
      announce(`${habit.name} ${e.target.checked ? "done" : "not done"}`);
    } }),
    h("label", { for: id, onclick: onTick(habit, key) }, h("span", { class: "name" }, habit.name),
      habit.perWeek ? h("span", { class: "hint" }, ` ${doneInWeekText(habit)}`) : null,
      habit.groupId ? h("span", { class: "badge", title: "Apps and sites stay blocked until done" }, "Blocks until done") : null),
    h("span", { class: "streak" }, days ? `${plural(days, streakUnit(habit))} in a row` : ""));
}

function redrawTick(row, habit, key) {
  const done = doneOn(key).includes(habit.id);
  row.classList.toggle("done", done);
  const days = streak(habit, data.history);
  row.querySelector(".streak").textContent = days ? `${plural(days, streakUnit(habit))} in a row` : "";
  const week = row.querySelector(".hint");
  if (habit.perWeek && week) week.textContent = ` ${doneInWeekText(habit)}`;
  const { due, done: finished } = progress();
  const meter = document.getElementById("due-meter");
  if (meter) meter.textContent = due.length ? `${finished.length} of ${due.length} done` : "Nothing due";
  const cell = document.getElementById(`week-${habit.id}-${key}`);
  if (cell) {
    const [mark, said] = done ? ["✓", "done"] : ["○", "open"];
    cell.className = said;
    cell.textContent = mark;
    cell.setAttribute("aria-label", `${cell.dataset.day}: ${said}`);
  }
  window.norvaneApp?.retitle();
}

function doneInWeekText(habit) {
  const count = weekOf(new Date()).filter((d) => doneOn(dayKey(d)).includes(habit.id)).length;
  return `· ${count} of ${habit.perWeek} this week`;
}

function weekTable(today) {
  const todayKey = dayKey(today);
  // The week's days, worked out once for all the rows.
  const week = weekOf(today).map((d) => ({ d, key: dayKey(d), name: weekdayShort(d), done: new Set(doneOn(dayKey(d))) }));
  return h("div", { class: "scroll-x" }, h("table", { class: "week", "aria-label": "This week" },
    h("thead", {}, h("tr", {}, h("th", { scope: "col" }, "Habit"),
      week.map(({ key, name }) => h("th", { scope: "col", class: key === todayKey ? "today" : "" }, name)))),
    h("tbody", {}, activeHabits().map((habit) => {
      const created = dayKey(new Date(habit.createdAt));
      return h("tr", {}, h("th", { scope: "row" }, habit.name),
        week.map(({ d, key, name, done: doneSet }) => {
          const done = doneSet.has(habit.id);
          const [mark, said] = done ? ["✓", "done"] : key < created || !isDue(habit, d, data.history) ? ["–", "not due"]
            : key > todayKey ? ["·", "due"] : key === todayKey || habit.perWeek ? ["○", "open"] : ["✗", "missed"];
          return h("td", { class: said.replace(" ", "-"), id: `week-${habit.id}-${key}`, "data-day": name, "aria-label": `${name}: ${said}` }, mark);
        }));
    }))));
}

// The first run: make a habit, what blocking does (off until turned on),
// reminders. Skippable, and once done or skipped never shown again.
function guide(navigate) {
  const hasHabit = data.habits.length > 0;
  const finish = () => { data.settings.welcomed = true; save(); announce("Guide closed"); };
  return h("section", { class: "card guide", "aria-labelledby": "guide-h" },
    h("h2", { id: "guide-h" }, hasHabit ? "Next steps" : "Start with one small habit"),
    h("ol", { class: "steps" },
      h("li", { class: hasHabit ? "done" : "" }, h("strong", {}, "Make a habit. "),
        "Pick the days it is due, or how many times a week. Tick it here when it is done.",
        hasHabit ? null : h("div", { class: "actions" },
          h("button", { class: "primary", id: "guide-new", onclick: () => navigate("/habits/new") }, "New habit…"))),
      h("li", {}, h("strong", {}, "Blocking is off until you turn it on. "),
        "Norvane can keep chosen apps and websites out of reach during focus sessions, or all day until a habit is done.",
        h("div", { class: "actions" }, h("a", { class: "button", href: "/blocking" }, "Blocking settings"))),
      h("li", {}, h("strong", {}, "Reminders. "), "Give a habit a time and Norvane reminds you on its days, with Done and Snooze buttons.",
        h("div", { class: "actions" }, h("a", { class: "button", href: "/reminders" }, "Reminders")))),
    h("div", { class: "actions" }, h("button", { id: "guide-skip", onclick: finish }, hasHabit ? "Done, hide this guide" : "Skip the guide")));
}

export function render(navigate) {
  const today = new Date();
  const key = dayKey(today);
  const { due, done } = progress(today);
  const head = h("header", { class: "page-head" },
    h("h1", {}, "Today"), h("p", { class: "sub" }, longDate(today)));
  const showGuide = !data.settings.welcomed;
  if (!activeHabits().length) {
    return h("div", {}, head, showGuide ? guide(navigate) : h("section", { class: "card empty" },
      h("h2", {}, "Start with one small habit"),
      h("p", {}, "Norvane keeps your habits, runs focus sessions and keeps distractions away until you're done."),
      h("button", { class: "primary", onclick: () => navigate("/habits/new") }, "New habit…")));
  }
  return h("div", {}, head,
    h("section", { class: "card", "aria-labelledby": "due-h" },
      h("div", { class: "card-head" }, h("h2", { id: "due-h" }, "Due today"),
        h("span", { class: "meter", id: "due-meter", role: "status" }, due.length ? `${done.length} of ${due.length} done` : "Nothing due")),
      due.length ? h("ul", { class: "habits" }, due.map((habit) => habitRow(habit, key)))
                 : h("p", { class: "hint" }, "No habit is due today. Enjoy the day.")),
    showGuide ? guide(navigate) : null,
    h("section", { class: "card", "aria-labelledby": "week-h" }, h("h2", { id: "week-h" }, "This week"), weekTable(today)));
}
