// Focus: the countdown of the running session and its controls (pause,
// skip, five more minutes, stop), or the plan of the next one.
import { h, section } from "../ui.js";
import { data, save } from "../store.js";
import * as focus from "../focus.js";
import * as friction from "../friction.js";
import { clock } from "../dates.js";

export const title = () => {
  const s = focus.session();
  if (!s) return "Focus";
  return focus.isPaused() ? "Focus · Paused" : s.phase === "break" ? (s.long ? "Focus · Long break" : "Focus · Break") : "Focus";
};

// Stopping early waits through the lock's countdown when the session is locked.
export const stopAsked = () => friction.guard("stop", "stop the session", () => focus.stop());

function number(label, key, min, max, unit) {
  const id = "plan-" + key;
  return h("label", { class: "field small", for: id }, h("span", {}, label),
    h("span", { class: "with-unit" },
      h("input", { id, type: "number", min: String(min), max: String(max), value: String(data.focus[key]),
        onchange: (e) => { data.focus[key] = Math.min(max, Math.max(min, Math.round(+e.target.value || min))); save(); } }),
      unit ? h("span", { class: "unit" }, unit) : null));
}

export function render() {
  const s = focus.session();
  if (!s) {
    return h("div", {},
      h("header", { class: "page-head" }, h("h1", {}, "Focus"), h("p", { class: "sub" }, "Work in rounds, rest in between.")),
      section("Next session",
        h("div", { class: "grid3" }, number("Work", "work", 1, 180, "min"), number("Break", "rest", 1, 60, "min"),
          number("Rounds", "rounds", 1, 12), number("Long break", "longRest", 1, 90, "min"), number("Long break every", "longEvery", 0, 12, "rounds")),
        h("p", { class: "hint" }, "A long break every few rounds; 0 means never."),
        h("label", { class: "field", for: "plan-habit" }, h("span", {}, "Working on"),
          h("select", { id: "plan-habit", onchange: (e) => { data.focus.habitId = e.target.value; save(); } },
            h("option", { value: "" }, "Focus"),
            data.habits.filter((habit) => !habit.archivedAt).map((habit) => h("option", { value: habit.id, selected: data.focus.habitId === habit.id }, habit.name)))),
        h("div", { class: "actions" }, h("button", { id: "start-focus", class: "primary", autofocus: true, onclick: () => focus.start() },
          "Start focus session"))));
  }
  const paused = focus.isPaused();
  const phaseName = s.phase === "break" ? (s.long ? "Long break" : "Break") : s.habitName;
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Focus")),
    h("section", { class: "card timer " + s.phase + (paused ? " paused" : ""), "aria-label": "Session" },
      h("p", { class: "phase" }, phaseName, ` · round ${s.round} of ${s.rounds}`, paused ? " · paused" : "",
        friction.locked() ? h("span", { class: "badge" }, "Locked") : null),
      h("p", { class: "countdown", id: "countdown", role: "timer", "aria-live": "off" }, clock(focus.remainingSeconds())),
      h("div", { class: "actions center" },
        h("button", { id: "pause-focus", class: "primary", autofocus: true, onclick: () => (paused ? focus.resume() : focus.pause()) },
          paused ? "Continue" : "Pause"),
        h("button", { id: "skip-focus", onclick: () => focus.skip() },
          !s.upcoming.length ? "Finish now" : s.phase === "break" ? "Skip break" : "Skip to break"),
        h("button", { id: "extend-focus", onclick: () => focus.extend() }, `${focus.EXTEND_MINUTES} more minutes`),
        h("button", { id: "stop-focus", onclick: stopAsked }, "Stop"))),
    friction.panel("stop"));
}

// Once a second, without rebuilding the page (keeps the keyboard focus).
export function tick() {
  const el = document.getElementById("countdown");
  if (el) el.textContent = clock(focus.remainingSeconds());
  friction.tick();
}
