// Small DOM helpers: elements from a tag, attributes and children; a polite
// live region for changes a screen reader should hear.
export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith("on") && typeof value === "function") el.addEventListener(key.slice(2), value);
    else if (key === "class") el.className = value;
    else if (key in el && typeof value !== "string") el[key] = value;
    else el.setAttribute(key, value === true ? "" : value);
  }
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

export function announce(text) {
  const region = document.getElementById && document.getElementById("announce");
  if (!region) return;
  region.textContent = "";
  // A fresh text node after a turn, so the same message is read again.
  setTimeout(() => { region.textContent = text; }, 30);
}

export const section = (title, ...children) =>
  h("section", { class: "card", "aria-label": title }, h("h2", {}, title), ...children);

// A labelled switch (a checkbox with the switch role).
export function toggle(label, checked, onChange, hint) {
  const id = "t-" + label.replace(/\W+/g, "-").toLowerCase();
  return h("div", { class: "row toggle" },
    h("label", { for: id }, h("span", { class: "label" }, label), hint ? h("span", { class: "hint" }, hint) : null),
    h("input", { id, type: "checkbox", role: "switch", checked, onchange: (e) => onChange(e.target.checked) }));
}

export const plural = (n, one, many = one + "s") => `${n} ${n === 1 ? one : many}`;

// One message at a time under the page, with an optional Undo; `settle` runs
// once the message goes without its Undo being chosen (or when another
// message replaces it), so what Undo could take back is only made final then.
let current = null;
export function toast(text, { undo, settle, seconds = 10 } = {}) {
  finishToast();
  const region = document.getElementById("toast");
  if (!region) { if (settle) settle(); return; }
  const entry = { settle, timer: setTimeout(() => finishToast(), seconds * 1000) };
  current = entry;
  region.replaceChildren(h("div", { class: "toast", role: "status" }, h("span", {}, text),
    undo ? h("button", { type: "button", id: "toast-undo", onclick: () => {
      clearTimeout(entry.timer); current = null; region.replaceChildren(); undo();
    } }, "Undo") : null,
    h("button", { type: "button", class: "quiet", "aria-label": "Close the message", onclick: () => finishToast() }, "×")));
}

export function finishToast() {
  const entry = current;
  current = null;
  const region = document.getElementById && document.getElementById("toast");
  if (region) region.replaceChildren();
  if (!entry) return;
  clearTimeout(entry.timer);
  if (entry.settle) entry.settle();
}

// A dialog drawn in the page (a raw browser dialog is titled with the page's
// address): a question, a confirm button and Cancel, focus kept inside it.
export function ask({ title, text, confirm, danger = false }) {
  return new Promise((resolve) => {
    const back = document.activeElement;
    const close = (answer) => { layer.remove(); if (back && back.focus) back.focus(); resolve(answer); };
    const layer = h("div", { class: "layer", onkeydown: (e) => { if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); close(false); } } },
      h("div", { class: "card dialog", role: "alertdialog", "aria-modal": "true", "aria-labelledby": "dialog-h", "aria-describedby": "dialog-text" },
        h("h2", { id: "dialog-h" }, title), h("p", { id: "dialog-text" }, text),
        h("div", { class: "actions" },
          h("button", { type: "button", id: "dialog-confirm", class: danger ? "danger primary" : "primary", onclick: () => close(true) }, confirm),
          h("button", { type: "button", id: "dialog-cancel", onclick: () => close(false) }, "Cancel"))));
    document.body.append(layer);
    layer.querySelector("#dialog-cancel").focus();
  });
}

// A screen that has already drawn a change itself (a tick on Today) asks the
// application to leave out the full redraw that the save would bring.
export const redraw = { skipOnce: false };
