// Help: how Norvane works and its keyboard shortcuts.
import { h, section } from "../ui.js";

export const title = () => "Help";
const keys = [["Ctrl+1", "Today"], ["Ctrl+2", "History"], ["Ctrl+3", "Points"], ["Ctrl+4", "Friends"], ["Ctrl+N", "Focus"],
  ["Ctrl+,", "Blocking settings"], ["Tab / Shift+Tab", "Move between controls"], ["Space", "Tick a habit"], ["Arrow keys", "Move between days in History"]];
export const render = () => h("div", {},
  h("header", { class: "page-head" }, h("h1", {}, "Help")),
  section("How Norvane works",
    h("p", {}, "Tick your habits on Today. A habit can keep apps and websites blocked all day until it is done: choose them when you edit the habit."),
    h("p", {}, "A focus session runs work rounds and breaks. While you work, the apps and websites you chose in Blocking are kept out of reach; the tray shows the time left and can pause the session."),
    h("p", {}, "Reminders arrive as notifications on the habit's days, with Done and Snooze buttons. A reminder missed while Norvane was closed shows when it starts."),
    h("p", {}, "History lets you tick or correct past days; Statistics shows streaks, completion rates and focus minutes. Friends writes a weekly summary you can mail to someone; Export and import (in the Habits menu) saves all your data to a file.")),
  h("section", { class: "card", id: "keys", "aria-labelledby": "keys-h" }, h("h2", { id: "keys-h" }, "Keyboard shortcuts"),
    h("dl", { class: "keys" }, keys.map(([k, v]) => [h("dt", {}, h("kbd", {}, k)), h("dd", {}, v)]))));
