// A locked session: while a focus session runs with the lock on, stopping it
// early or switching blocking off happens only after a short wait the user
// sits through on the page (the wait is the point: the urge usually passes).
import { h } from "./ui.js";
import { data } from "./store.js";
import { clock } from "./dates.js";

export const locked = () => !!(data.settings.lock && data.session);
let pending = null;   // { key, label, until, action }
const listeners = new Set();
export const onFrictionChange = (listener) => listeners.add(listener);
const changed = () => { for (const l of listeners) l(); };

// Runs `action` at once when the session is not locked; otherwise asks the
// user to wait first (the page shows the wait where `key` is drawn).
export function guard(key, label, action, now = Date.now()) {
  if (!locked()) return action();
  pending = { key, label, until: now + Math.max(1, data.settings.lockSeconds) * 1000, action };
  changed();
}

export const waiting = (key) => !!(pending && pending.key === key);
export function cancel() { pending = null; changed(); }
const left = (now) => Math.max(0, Math.ceil((pending.until - now) / 1000));

export function go(now = Date.now()) {
  if (!pending || left(now) > 0) return false;
  const { action } = pending;
  pending = null;
  action();
  changed();
  return true;
}

// Once a second: the countdown, and the button once the wait is over.
export function tick(now = Date.now()) {
  if (!pending) return;
  if (!data.session) { cancel(); return; }
  const count = document.getElementById("friction-count");
  const button = document.getElementById("friction-go");
  if (count) count.textContent = left(now) ? `Wait ${clock(left(now))}` : "You can go on now.";
  if (button) button.disabled = left(now) > 0;
}

export function panel(key, now = Date.now()) {
  if (!waiting(key)) return null;
  const wait = left(now);
  return h("div", { class: "card friction", role: "group", "aria-labelledby": "friction-h" },
    h("h2", { id: "friction-h" }, "This session is locked"),
    h("p", {}, `To ${pending.label}, wait until the countdown ends. Still want to once it has?`),
    h("p", { class: "countdown small", id: "friction-count", role: "timer" }, wait ? `Wait ${clock(wait)}` : "You can go on now."),
    h("div", { class: "actions" },
      h("button", { type: "button", id: "friction-go", class: "danger", disabled: wait > 0, onclick: () => go() }, `Yes, ${pending.label}`),
      h("button", { type: "button", id: "friction-cancel", class: "primary", onclick: cancel }, "Keep focusing")));
}
