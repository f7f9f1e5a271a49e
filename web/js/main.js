// The application: routes (real paths, so a reload lands on the same screen:
// the bundle serves index.html for any path without a file), the navigation,
// and the wiring of the native frame, focus sessions, reminders and blocking.
import { h, announce } from "./ui.js";
import { data, onChange } from "./store.js";
import * as focus from "./focus.js";
import * as chrome from "./chrome.js";
import * as reminders from "./reminders.js";
import { listen as listenBlocking, onBlockingChange } from "./blocking.js";
import { syncDays } from "./days.js";
import { dayKey } from "./dates.js";
import * as today from "./views/today.js";
import * as habits from "./views/habits.js";
import * as focusView from "./views/focus.js";
import * as blockingView from "./views/blocking.js";
import * as remindersView from "./views/reminders.js";
import * as rewards from "./views/rewards.js";
import * as help from "./views/help.js";

const ROUTES = [
  { path: "/today", label: "Today", view: today, icon: "◎" },
  { path: "/habits", label: "Habits", view: habits, icon: "☰" },
  { path: "/focus", label: "Focus", view: focusView, icon: "◔" },
  { path: "/blocking", label: "Blocking", view: blockingView, icon: "⊘" },
  { path: "/reminders", label: "Reminders", view: remindersView, icon: "◷" },
  { path: "/rewards", label: "Points", view: rewards, icon: "★", hidden: true },
  { path: "/help", label: "Help", view: help, icon: "?", hidden: true },
];

const routeFor = (path) => ROUTES.find((r) => path === r.path || path.startsWith(r.path + "/")) || ROUTES[0];
const currentPath = () => (location.pathname === "/" || location.pathname === "/index.html" ? "/today" : location.pathname);

let lastPath = "";
function render() {
  const path = currentPath();
  const route = routeFor(path);
  const main = document.getElementById("main");
  const moved = path !== lastPath;
  // Keep the keyboard focus on the same control across a re-render.
  const focusedId = !moved && document.activeElement && document.activeElement.id;
  main.replaceChildren(route.view.render(navigate, path, render));
  for (const link of document.querySelectorAll("nav a")) {
    if (link.getAttribute("href") === route.path) link.setAttribute("aria-current", "page");
    else link.removeAttribute("aria-current");
  }
  const title = route.view.title(path);
  document.title = `${title} – Norvane`;
  chrome.updateChrome(title);
  chrome.updateMenus();
  if (moved) {
    lastPath = path;
    const first = main.querySelector("[autofocus]") || main.querySelector("h1");
    if (first) { if (first.tagName === "H1") first.tabIndex = -1; first.focus(); }
  } else if (focusedId && document.getElementById(focusedId)) {
    document.getElementById(focusedId).focus();
  } else if (focusedId) {
    // The focused control went away (Start became Pause): go on from the new one.
    main.querySelector("[autofocus]")?.focus();
  }
}

export function navigate(path) {
  if (path !== currentPath()) history.pushState({}, "", path);
  render();
  const hash = path.split("#")[1];
  if (hash) document.getElementById(hash)?.scrollIntoView();
}

function onAction(action) {
  if (typeof action !== "string") return;
  const tabs = { "tab:today": "/today", "tab:journey": "/habits", "tab:rewards": "/rewards", rewards: "/rewards",
                 settings: "/blocking", "habit:new": "/habits/new" };
  if (tabs[action]) return navigate(tabs[action]);
  if (action === "tab:friends") { navigate("/today"); return announce("Friends are not part of this version of Norvane."); }
  if (action === "start") { navigate("/focus"); return document.getElementById("start-focus")?.focus(); }
  if (action.startsWith("go:")) return navigate("/" + action.slice(3));
  if (action === "focus:start") { if (!focus.session()) focus.start(); return navigate("/focus"); }
  if (action === "focus:toggle") return focus.isPaused() ? focus.resume() : focus.pause();
  if (action === "focus:stop") return focus.stop();
}

function buildNav() {
  const nav = document.getElementById("nav");
  nav.replaceChildren(h("ul", {}, ROUTES.filter((r) => !r.hidden).map((r) =>
    h("li", {}, h("a", { href: r.path }, h("span", { class: "icon", "aria-hidden": "true" }, r.icon), r.label)))));
  // Links inside the app move within the page instead of loading it again.
  document.addEventListener("click", (e) => {
    const link = e.target.closest && e.target.closest("a[href^='/']");
    if (!link || e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
    e.preventDefault();
    navigate(link.getAttribute("href"));
  });
  window.addEventListener("popstate", render);
}

// At midnight the due lists change: tell the blocker and show the new day.
function watchDay() {
  let key = dayKey();
  setInterval(() => {
    if (dayKey() === key) return;
    key = dayKey();
    syncDays();
    render();
  }, 30_000);
}

async function start() {
  buildNav();
  render();
  // Every saved change (ticks, habits, focus sessions, points) shows at once.
  // A form being filled in is not rebuilt under the user's hands.
  onChange(() => {
    syncDaysSoon();
    if (document.querySelector("form.editor")) return chrome.updateChrome(routeFor(currentPath()).view.title(currentPath()));
    render();
  });
  reminders.onReminderChange(render);
  onBlockingChange(render);
  setInterval(focusView.tick, 1000);
  await Promise.all([
    chrome.listen(onAction),
    focus.listen(),
    reminders.listen(navigate),
    listenBlocking(),
    syncDays(),
  ]).catch((error) => console.error("start-up:", error));
  watchDay();
  document.documentElement.dataset.ready = "true";
}

let daysTimer = 0;
function syncDaysSoon() {
  clearTimeout(daysTimer);
  daysTimer = setTimeout(syncDays, 50);
}

start();
