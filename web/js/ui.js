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
