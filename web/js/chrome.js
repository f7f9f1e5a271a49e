// The native frame around the page: the window title, the points balance and
// the focus state in the toolbar, the page's own menus, and the menu and
// toolbar commands that come back as "action" events.
import { Window } from "./native.js";
import { data } from "./store.js";
import { isFocused, isPaused, session } from "./focus.js";

let lastChrome = "", lastMenus = "";

export async function updateChrome(title) {
  const chrome = { title, balance: data.points, focused: isFocused() };
  const text = JSON.stringify(chrome);
  if (text === lastChrome) return;
  lastChrome = text;
  await Window.setChrome(chrome).catch(() => {});
}

export async function updateMenus() {
  const s = session();
  const running = !!s;
  const menus = [
    { title: "Habits", items: [
      { title: "New Habit…", action: "habit:new" },
      { title: "Reminders…", action: "go:reminders" },
      { title: "History…", action: "go:journey" },
      { title: "Statistics…", action: "go:stats" },
      { kind: "separator" },
      { title: "Export and Import…", action: "go:data" },
    ] },
    { title: "Focus", items: [
      running ? { title: "Stop Focus Session", action: "focus:stop" } : { title: "Start Focus Session", action: "focus:start" },
      { title: isPaused() ? "Continue" : "Pause", action: "focus:toggle", enabled: running },
      { title: s && s.phase === "break" ? "Skip Break" : "Skip to Break", action: "focus:skip", enabled: running },
      { title: "5 More Minutes", action: "focus:extend", enabled: running },
      { kind: "separator" },
      { title: "Blocking Settings…", action: "settings" },
    ] },
    { title: "Help", items: [
      { title: "Norvane Help", action: "go:help" },
      { title: "Keyboard Shortcuts", action: "go:help#keys" },
    ] },
  ];
  const text = JSON.stringify(menus);
  if (text === lastMenus) return;
  lastMenus = text;
  await Window.setMenus({ menus }).catch(() => {});
}

export const listen = (onAction) => Window.addListener("action", (event) => onAction(event && event.action));
