// Focus: the countdown of the running session and its controls, or the plan
// of the next one.
import { h, section } from "../ui.js";
import { data, save } from "../store.js";
import * as focus from "../focus.js";
import { clock } from "../dates.js";

export const title = () => {
  const s = focus.session();
  if (!s) return "Focus";
  return focus.isPaused() ? "Focus · Paused" : s.phase === "break" ? "Focus · Break" : "Focus";
};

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
          number("Rounds", "rounds", 1, 12)),
        h("label", { class: "field" }, h("span", {}, "Working on"),
          h("select", { onchange: (e) => { data.focus.habitId = e.target.value; save(); } },
            h("option", { value: "" }, "Focus"),
            data.habits.map((habit) => h("option", { value: habit.id, selected: data.focus.habitId === habit.id }, habit.name)))),
        h("div", { class: "actions" }, h("button", { id: "start-focus", class: "primary", autofocus: true, onclick: () => focus.start() },
          "Start focus session"))));
  }
  const paused = focus.isPaused();
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Focus")),
    h("section", { class: "card timer " + s.phase + (paused ? " paused" : ""), "aria-label": "Session" },
      h("p", { class: "phase" }, s.phase === "break" ? "Break" : s.habitName, ` · round ${s.round} of ${s.rounds}`, paused ? " · paused" : ""),
      h("p", { class: "countdown", id: "countdown", role: "timer", "aria-live": "off" }, clock(focus.remainingSeconds())),
      h("div", { class: "actions center" },
        h("button", { id: "pause-focus", class: "primary", autofocus: true, onclick: () => (paused ? focus.resume() : focus.pause()) },
          paused ? "Continue" : "Pause"),
        h("button", { id: "stop-focus", onclick: () => focus.stop() }, "Stop"))));
}

// Once a second, without rebuilding the page (keeps the keyboard focus).
export function tick() {
  const el = document.getElementById("countdown");
  if (el) el.textContent = clock(focus.remainingSeconds());
}
