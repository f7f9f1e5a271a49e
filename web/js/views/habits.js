// Habits: create, edit, archive (and restore), delete with Undo; link a
// habit to a blocking group so its apps and sites stay blocked all day until
// it is done.
import { h, announce, ask, plural, toast } from "../ui.js";
import { data, habitById, newId, save } from "../store.js";
import { ScreenTime } from "../native.js";
import { reminderText, setReminder } from "../reminders.js";
import { syncDays } from "../days.js";
import { addDays, scheduleText, streak, streakUnit, weekdayLong } from "../dates.js";
import { blocking, refreshBlocking } from "../blocking.js";
import { reminderField } from "./reminder-field.js";

const WEEK = [1, 2, 3, 4, 5, 6, 0];
const dayName = (d) => weekdayLong(addDays(new Date(2024, 0, 7), d));  // 7 Jan 2024 was a Sunday

export const title = (path) => (path === "/habits/new" ? "New Habit" : path.startsWith("/habits/") ? "Edit Habit" : "Habits");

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

// Archived habits are never due, remind nothing and block nothing, and keep
// their history; restoring brings all of it back.
export async function archive(habit, navigate) {
  habit.archivedAt = Date.now();
  save();
  if (habit.groupId) await ScreenTime.setHabitGroups({ habitId: habit.id }).catch(() => {});
  syncDays();
  navigate("/habits");
  toast(`${habit.name} archived. Its history is kept.`, { undo: () => restoreHabit(habit) });
}

export async function restoreHabit(habit) {
  delete habit.archivedAt;
  save();
  if (habit.groupId) await ScreenTime.setHabitGroups({ habitId: habit.id, groupIds: [habit.groupId] }).catch(() => {});
  syncDays();
  announce(`${habit.name} restored`);
}

// Deleting takes the habit and its ticks out at once; Undo puts both back.
// Only when the message goes is its blocking group deleted for good.
export async function remove(habit, navigate) {
  const days = Object.values(data.history).filter((ids) => ids.includes(habit.id)).length;
  const sure = await ask({ title: `Delete “${habit.name}”?`, confirm: "Delete",
    text: `Its history (${plural(days, "day")} done) goes with it. Archive it instead to keep the history.`, danger: true });
  if (!sure) return;
  const index = data.habits.indexOf(habit);
  const ticks = Object.keys(data.history).filter((key) => data.history[key].includes(habit.id));
  const reminder = habit.reminder && `${reminderText(habit.reminder)}`;
  await setReminder(habit, null);
  data.habits = data.habits.filter((x) => x !== habit);
  for (const key of ticks) {
    data.history[key] = data.history[key].filter((id) => id !== habit.id);
    if (!data.history[key].length) delete data.history[key];
  }
  save();
  if (habit.groupId) await ScreenTime.setHabitGroups({ habitId: habit.id }).catch(() => {});
  syncDays();
  navigate("/habits");
  toast(`${habit.name} deleted.`, {
    undo: async () => {
      data.habits.splice(Math.min(index, data.habits.length), 0, habit);
      for (const key of ticks) data.history[key] = [...new Set([...(data.history[key] || []), habit.id])];
      save();
      if (habit.groupId) await ScreenTime.setHabitGroups({ habitId: habit.id, groupIds: [habit.groupId] }).catch(() => {});
      if (reminder) await setReminder(habit, reminder);
      syncDays();
      announce(`${habit.name} is back, with its history`);
    },
    settle: () => { if (habit.groupId) ScreenTime.deleteGroup({ id: habit.groupId }).then(refreshBlocking, () => {}); },
  });
}

function showError(form, text, field) {
  const box = form.querySelector("#habit-error");
  box.textContent = text;
  box.hidden = false;
  if (field) { field.setAttribute("aria-invalid", "true"); field.focus(); }
}

function editor(habit, navigate, rerender) {
  const isNew = !habit;
  const draft = habit || { weekdays: [...WEEK] };
  const cancel = () => navigate(isNew ? "/today" : "/habits");
  let busy = false;
  const form = h("form", { class: "card editor", novalidate: true, "aria-label": isNew ? "New habit" : `Edit ${draft.name}`,
    onkeydown: (e) => { if (e.key === "Escape") { e.preventDefault(); cancel(); } },
    onsubmit: async (e) => {
      e.preventDefault();
      // A second click or Return while the first save runs adds nothing twice.
      if (busy) return;
      const fields = new FormData(form);
      const name = String(fields.get("name") || "").trim();
      for (const el of form.querySelectorAll("[aria-invalid]")) el.removeAttribute("aria-invalid");
      if (!name) {
        return showError(form, String(fields.get("name") || "") ? "A name needs more than spaces." : "Give the habit a name.", form.elements.name);
      }
      const weekly = fields.get("kind") === "weekly";
      const weekdays = WEEK.filter((d) => fields.get("day" + d));
      const perWeek = Math.min(7, Math.max(1, Number(fields.get("perWeek")) || 1));
      if (!weekly && !weekdays.length) return showError(form, "Choose at least one day, or a number of times a week.", form.querySelector("#day1"));
      busy = true;
      form.querySelector("button[type=submit]").disabled = true;
      let target = habit;
      if (!target) {
        target = { id: newId("habit"), name, weekdays, createdAt: Date.now() };
        data.habits.push(target);
      } else {
        const renamed = target.name !== name;
        Object.assign(target, { name, weekdays });
        if (renamed && target.groupId) await ScreenTime.renameGroup({ id: target.groupId, name }).catch(() => {});
      }
      if (weekly) target.perWeek = perWeek; else delete target.perWeek;
      save();
      const time = String(fields.get("reminder") || "");
      await setReminder(target, time || null);
      syncDays();
      announce(`${name} saved`);
      navigate(isNew ? "/today" : "/habits");
    } },
    h("h2", {}, isNew ? "New habit" : "Edit habit"),
    h("p", { id: "habit-error", class: "error", role: "alert", hidden: true }),
    h("label", { class: "field", for: "habit-name" }, h("span", {}, "Name"),
      h("input", { id: "habit-name", name: "name", value: draft.name || "", maxlength: "80", autocomplete: "off",
                   placeholder: "Read 20 pages", autofocus: true, "aria-describedby": "habit-error" })),
    h("fieldset", { class: "schedule" }, h("legend", {}, "Due"),
      h("label", { class: "choice" }, h("input", { type: "radio", id: "kind-days", name: "kind", value: "days", checked: !draft.perWeek }), " On these days"),
      h("div", { class: "days", role: "group", "aria-label": "Days" },
        WEEK.map((d) => h("label", { class: "day" },
          h("input", { type: "checkbox", id: "day" + d, name: "day" + d, checked: draft.weekdays.includes(d) }),
          h("span", { "aria-hidden": "true" }, dayName(d).slice(0, 2)), h("span", { class: "sr" }, dayName(d))))),
      h("label", { class: "choice" }, h("input", { type: "radio", id: "kind-weekly", name: "kind", value: "weekly", checked: !!draft.perWeek }),
        " ", h("select", { id: "per-week", name: "perWeek", "aria-label": "Times a week",
          onchange: () => { form.querySelector("#kind-weekly").checked = true; } },
          [1, 2, 3, 4, 5, 6].map((n) => h("option", { value: String(n), selected: (draft.perWeek || 3) === n }, String(n)))),
        " times a week, any days")),
    reminderField(draft.reminder ? reminderText(draft.reminder) : ""),
    isNew ? null : h("div", { class: "field" }, h("span", {}, "Block until done"),
      h("p", { class: "hint" }, draft.groupId ? groupSummary(draft.groupId) : "Keep chosen apps and sites blocked all day until this habit is done."),
      h("div", { class: "actions" },
        h("button", { type: "button", id: "pick-group", onclick: () => linkGroup(draft, rerender) }, draft.groupId ? "Change apps and sites…" : "Choose apps and sites…"),
        draft.groupId ? h("button", { type: "button", id: "unlink-group", onclick: async () => { await unlinkGroup(draft); rerender(); } }, "Stop blocking") : null)),
    h("div", { class: "actions" },
      h("button", { class: "primary", type: "submit", id: "habit-save" }, isNew ? "Add habit" : "Save"),
      h("button", { type: "button", onclick: cancel }, "Cancel"),
      isNew ? null : h("button", { type: "button", id: "habit-archive", onclick: () => archive(habit, navigate) }, "Archive"),
      isNew ? null : h("button", { type: "button", id: "habit-delete", class: "danger", onclick: () => remove(habit, navigate) }, "Delete…")));
  return form;
}

const row = (habit, ...actions) => h("li", {},
  h("div", {}, h("span", { class: "name" }, habit.name),
    h("span", { class: "hint" }, ` · ${scheduleText(habit)}`,
      habit.archivedAt ? "" : ` · streak ${plural(streak(habit, data.history), streakUnit(habit))}`, habit.groupId && !habit.archivedAt ? " · blocks until done" : "")),
  h("div", { class: "actions tight" }, ...actions));

export function render(navigate, path, rerender) {
  if (path === "/habits/new") return editor(null, navigate, rerender);
  const editing = path.startsWith("/habits/") ? habitById(decodeURIComponent(path.slice(8))) : null;
  if (editing) return editor(editing, navigate, rerender);
  const active = data.habits.filter((habit) => !habit.archivedAt), archived = data.habits.filter((habit) => habit.archivedAt);
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Habits"),
      h("button", { class: "primary", onclick: () => navigate("/habits/new") }, "New habit…")),
    active.length
      ? h("ul", { class: "card list" }, active.map((habit) => row(habit,
          h("a", { href: "/journey/" + encodeURIComponent(habit.id), class: "button", "aria-label": `History of ${habit.name}` }, "History"),
          h("a", { href: "/habits/" + encodeURIComponent(habit.id), class: "button", "aria-label": `Edit ${habit.name}` }, "Edit"))))
      : h("p", { class: "card hint" }, "No habits yet."),
    archived.length ? h("section", { class: "card", "aria-labelledby": "archived-h" }, h("h2", { id: "archived-h" }, "Archived"),
      h("ul", { class: "list" }, archived.map((habit) => row(habit,
        h("button", { "aria-label": `Restore ${habit.name}`, onclick: () => restoreHabit(habit) }, "Restore"),
        h("button", { class: "danger", "aria-label": `Delete ${habit.name}`, onclick: () => remove(habit, navigate) }, "Delete…"))))) : null);
}
