// Habits: create, edit, delete; link a habit to a blocking group so its apps
// and sites stay blocked all day until it is done.
import { h, announce, plural } from "../ui.js";
import { data, habitById, newId, save } from "../store.js";
import { ScreenTime } from "../native.js";
import { setReminder } from "../reminders.js";
import { syncDays } from "../days.js";
import { addDays, streak, weekdayLong } from "../dates.js";
import { blocking, refreshBlocking } from "../blocking.js";

const WEEK = [1, 2, 3, 4, 5, 6, 0];
const dayName = (d) => weekdayLong(addDays(new Date(2024, 0, 7), d));  // 7 Jan 2024 was a Sunday

export const title = (path) => (path === "/habits/new" ? "New Habit" : "Habits");

function groupSummary(groupId) {
  const group = (blocking.snapshot && blocking.snapshot.groups || []).find((g) => g.id === groupId);
  return group ? `${plural(group.apps, "app")}, ${plural(group.sites, "site")}` : "Not chosen yet";
}

async function linkGroup(habit, rerender) {
  const groupId = habit.groupId || "group-" + habit.id;
  const answer = await ScreenTime.pickGroup({ id: groupId, name: habit.name }).catch(() => null);
  if (!answer || answer.cancelled) return;
  habit.groupId = groupId;
  save();
  await ScreenTime.setHabitGroups({ habitId: habit.id, groupIds: [groupId] }).catch(() => {});
  await refreshBlocking();
  announce(`${habit.name} now blocks its apps and sites until done`);
  rerender();
}

async function unlinkGroup(habit) {
  if (!habit.groupId) return;
  const groupId = habit.groupId;
  delete habit.groupId;
  save();
  await ScreenTime.setHabitGroups({ habitId: habit.id }).catch(() => {});
  await ScreenTime.deleteGroup({ id: groupId }).catch(() => {});
  await refreshBlocking();
}

async function remove(habit, navigate) {
  if (!confirm(`Delete “${habit.name}” and its history?`)) return;
  await unlinkGroup(habit);
  await setReminder(habit, null);
  data.habits = data.habits.filter((x) => x !== habit);
  for (const key of Object.keys(data.history)) data.history[key] = data.history[key].filter((id) => id !== habit.id);
  save();
  syncDays();
  announce(`${habit.name} deleted`);
  navigate("/habits");
}

function editor(habit, navigate, rerender) {
  const isNew = !habit;
  const draft = habit || { weekdays: [...WEEK] };
  const pad = (n) => String(n).padStart(2, "0");
  const reminderValue = draft.reminder ? `${pad(draft.reminder.hour)}:${pad(draft.reminder.minute)}` : "";
  const cancel = () => navigate(isNew ? "/today" : "/habits");
  const form = h("form", { class: "card editor", "aria-label": isNew ? "New habit" : `Edit ${draft.name}`,
    onkeydown: (e) => { if (e.key === "Escape") { e.preventDefault(); cancel(); } },
    onsubmit: async (e) => {
      e.preventDefault();
      const fields = new FormData(form);
      const name = String(fields.get("name") || "").trim();
      if (!name) return form.elements.name.focus();
      const weekdays = WEEK.filter((d) => fields.get("day" + d));
      let target = habit;
      if (!target) {
        target = { id: newId("habit"), name, weekdays, createdAt: Date.now() };
        data.habits.push(target);
      } else {
        const renamed = target.name !== name;
        Object.assign(target, { name, weekdays });
        if (renamed && target.groupId) await ScreenTime.renameGroup({ id: target.groupId, name }).catch(() => {});
      }
      save();
      const time = String(fields.get("reminder") || "");
      if (time !== reminderValue || (habit && habit.reminder && time)) await setReminder(target, time || null);
      syncDays();
      announce(`${name} saved`);
      navigate(isNew ? "/today" : "/habits");
    } },
    h("h2", {}, isNew ? "New habit" : "Edit habit"),
    h("label", { class: "field" }, h("span", {}, "Name"),
      h("input", { name: "name", value: draft.name || "", required: true, maxlength: "80", autocomplete: "off",
                   placeholder: "Read 20 pages", autofocus: true })),
    h("fieldset", { class: "days" }, h("legend", {}, "Due on"),
      WEEK.map((d) => h("label", { class: "day" },
        h("input", { type: "checkbox", name: "day" + d, checked: draft.weekdays.includes(d) }),
        h("span", { "aria-hidden": "true" }, dayName(d).slice(0, 2)), h("span", { class: "sr" }, dayName(d))))),
    h("label", { class: "field" }, h("span", {}, "Daily reminder"),
      h("input", { name: "reminder", type: "time", value: reminderValue, "aria-describedby": "reminder-hint" }),
      h("span", { id: "reminder-hint", class: "hint" }, "Leave empty for no reminder.")),
    isNew ? null : h("div", { class: "field" }, h("span", {}, "Block until done"),
      h("p", { class: "hint" }, draft.groupId ? groupSummary(draft.groupId) : "Keep chosen apps and sites blocked all day until this habit is done."),
      h("div", { class: "actions" },
        h("button", { type: "button", onclick: () => linkGroup(draft, rerender) }, draft.groupId ? "Change apps and sites…" : "Choose apps and sites…"),
        draft.groupId ? h("button", { type: "button", onclick: async () => { await unlinkGroup(draft); rerender(); } }, "Stop blocking") : null)),
    h("div", { class: "actions" },
      h("button", { class: "primary", type: "submit" }, isNew ? "Add habit" : "Save"),
      h("button", { type: "button", onclick: cancel }, "Cancel"),
      isNew ? null : h("button", { type: "button", class: "danger", onclick: () => remove(habit, navigate) }, "Delete…")));
  return form;
}

export function render(navigate, path, rerender) {
  if (path === "/habits/new") return editor(null, navigate, rerender);
  const editing = path.startsWith("/habits/") ? habitById(decodeURIComponent(path.slice(8))) : null;
  if (editing) return editor(editing, navigate, rerender);
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Habits"),
      h("button", { class: "primary", onclick: () => navigate("/habits/new") }, "New habit…")),
    data.habits.length
      ? h("ul", { class: "card list" }, data.habits.map((habit) => h("li", {},
          h("div", {}, h("span", { class: "name" }, habit.name),
            h("span", { class: "hint" }, ` · ${habit.weekdays.length === 7 ? "every day" : plural(habit.weekdays.length, "day") + " a week"}`,
              ` · streak ${plural(streak(habit, data.history), "day")}`, habit.groupId ? " · blocks until done" : "")),
          h("a", { href: "/habits/" + encodeURIComponent(habit.id), class: "button", "aria-label": `Edit ${habit.name}` }, "Edit"))))
      : h("p", { class: "card hint" }, "No habits yet."));
}
