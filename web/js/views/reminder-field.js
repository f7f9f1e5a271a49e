// The reminder of a habit in its editor: "No reminder" with a button to set
// a time, or the time with a button to clear it (an empty time field shows a
// placeholder that looks like a time already set).
import { h } from "../ui.js";

export function reminderField(value) {
  const box = h("div", { class: "field reminder", role: "group", "aria-labelledby": "reminder-h" });
  const show = (time, focus) => {
    box.replaceChildren(h("span", { id: "reminder-h" }, "Reminder"),
      time
        ? h("span", { class: "with-unit" },
            h("input", { id: "reminder-time", name: "reminder", type: "time", value: time, required: true, "aria-label": "Reminder time",
              "data-removed-by": "reminder-clear" }),
            h("button", { type: "button", id: "reminder-clear", onclick: () => show("", true) }, "No reminder"))
        : h("span", { class: "with-unit" }, h("span", { class: "hint", id: "reminder-none" }, "No reminder"),
            h("button", { type: "button", id: "reminder-set", "data-reveals": "reminder-time", onclick: () => show("09:00", true) }, "Set a time…")));
    if (focus) box.querySelector("input, button").focus();
  };
  show(value, false);
  return box;
}
