// Reminders: the permission, each habit's daily reminder, a test reminder,
// the last answer that came back from a notification, and starting Norvane
// at login (so reminders fire after a restart too).
import { h, section, toggle } from "../ui.js";
import { login, setLogin } from "../login.js";
import { data } from "../store.js";
import { reminderText, requestPermission, sendTest, state } from "../reminders.js";
import { scheduleText } from "../dates.js";

export const title = () => "Reminders";
const PERMISSION = {
  granted: "Notifications are allowed.",
  denied: "Notifications are turned off for Norvane in the system settings.",
  prompt: "Norvane has not asked to show notifications yet.",
  unavailable: "Notifications need the Norvane application.",
};

export function render() {
  const withReminder = data.habits.filter((habit) => habit.reminder && !habit.archivedAt);
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Reminders")),
    section("Notifications",
      h("div", { class: "row", role: "status" }, h("span", { class: "state " + state.permission }, state.permission),
        h("span", {}, PERMISSION[state.permission] || PERMISSION.prompt),
        state.permission === "prompt" ? h("button", { onclick: requestPermission }, "Allow notifications…") : null)),
    section("Habit reminders",
      withReminder.length
        ? h("ul", { class: "list" }, withReminder.map((habit) => h("li", {},
            h("span", { class: "name" }, habit.name), h("span", {}, `${reminderText(habit.reminder)}, ${habit.perWeek ? "every day until done" : scheduleText(habit)}`),
            h("a", { class: "button", href: "/habits/" + encodeURIComponent(habit.id), "aria-label": `Change the reminder of ${habit.name}` }, "Change"))))
        : h("p", { class: "hint" }, "Set a reminder time when you edit a habit."),
      data.habits.length ? h("div", { class: "actions" },
        h("button", { id: "test-reminder", onclick: () => sendTest(data.habits[0]) }, `Send a test reminder for “${data.habits[0].name}”`)) : null),
    login.available ? section("At login",
      toggle("Start Norvane at login", login.enabled, (on) => setLogin(on),
        "Norvane starts in the background without a window, so reminders and blocking schedules keep working after a restart."),
      login.error ? h("p", { class: "error", role: "alert", id: "login-error" }, login.error) : null) : null,
    state.lastAction ? section("Last answer", h("p", { role: "status" },
      `${state.lastAction.actionId} · ${state.lastAction.habit || "a habit no longer here"}`)) : null);
}
