// The application: routes (real paths, so a reload lands on the same screen:
// the bundle serves index.html for any path without a file), the navigation,
// and the wiring of the native frame, focus sessions, reminders and blocking.
import { h, announce, finishToast, redraw } from "./ui.js";
import { data, onChange } from "./store.js";
import * as focus from "./focus.js";
import * as chrome from "./chrome.js";
import * as reminders from "./reminders.js";
import { listen as listenBlocking, onBlockingChange } from "./blocking.js";
import { syncDays } from "./days.js";
import { dayKey } from "./dates.js";
import { capture, restore } from "./keep.js";
import * as friction from "./friction.js";
import { onLoginChange, refreshLogin, refreshLoginSoon } from "./login.js";
import * as today from "./views/today.js";
import * as habits from "./views/habits.js";
import * as journey from "./views/journey.js";
import * as stats from "./views/stats.js";
import * as focusView from "./views/focus.js";
import * as blockingView from "./views/blocking.js";
import * as remindersView from "./views/reminders.js";
import * as rewards from "./views/rewards.js";
import * as friends from "./views/friends.js";
import * as dataView from "./views/data.js";
import * as help from "./views/help.js";

const ROUTES = [
  { path: "/today", label: "Today", view: today, icon: "◎" },
  { path: "/habits", label: "Habits", view: habits, icon: "☰" },
  { path: "/journey", label: "History", view: journey, icon: "▦" },
  { path: "/stats", label: "Statistics", view: stats, icon: "▲" },
  { path: "/focus", label: "Focus", view: focusView, icon: "◔" },
  { path: "/blocking", label: "Blocking", view: blockingView, icon: "⊘" },
  { path: "/reminders", label: "Reminders", view: remindersView, icon: "◷" },
  { path: "/rewards", label: "Points", view: rewards, icon: "★" },
  { path: "/friends", label: "Friends", view: friends, icon: "✉" },
  { path: "/data", label: "Export and import", view: dataView, icon: "⇅", hidden: true },
  { path: "/help", label: "Help", view: help, icon: "?", hidden: true },
];

const routeFor = (path) => ROUTES.find((r) => path === r.path || path.startsWith(r.path + "/")) || ROUTES[0];
const currentPath = () => (location.pathname === "/" || location.pathname === "/index.html" ? "/today" : location.pathname);

let lastPath = "";
// Draws the current screen. On the same screen, what the user is in the
// middle of survives: typed text and choices in open forms, the keyboard
// focus (and the caret) and the scroll position.
export function render() {
  queued = false;
  const path = currentPath();
  const route = routeFor(path);
  const main = document.getElementById("main");
  const moved = path !== lastPath;
  const kept = moved ? null : capture(main);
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
    window.scrollTo && window.scrollTo(0, 0);
  } else {
    restore(main, kept);
  }
}

// Changes that arrive while the user works (a save, a notification's answer,
// the blocker's state) redraw once, after the key press or click that caused
// them has finished moving the focus.
let queued = false;
export function renderSoon() {
  if (queued) return;
  queued = true;
  (window.requestAnimationFrame || setTimeout)(() => { if (queued) render(); });
}

export function navigate(path) {
  const [target, hash] = path.split("#");
  if (target !== currentPath() + location.search) { finishToast(); history.pushState({}, "", target); }
  render();
  if (hash) document.getElementById(hash)?.scrollIntoView();
}

function onAction(action) {
  if (typeof action !== "string") return;
  const tabs = { "tab:today": "/today", "tab:journey": "/journey", "tab:rewards": "/rewards", "tab:friends": "/friends",
                 rewards: "/rewards", settings: "/blocking", "habit:new": "/habits/new" };
  if (tabs[action]) return navigate(tabs[action]);
  if (action === "start") { navigate("/focus"); return document.getElementById("start-focus")?.focus(); }
  if (action.startsWith("go:")) return navigate("/" + action.slice(3));
  if (action === "focus:start") { if (!focus.session()) focus.start(); return navigate("/focus"); }
  if (action === "focus:toggle") return focus.isPaused() ? focus.resume() : focus.pause();
  if (action === "focus:skip") return focus.skip();
  if (action === "focus:extend") return focus.extend();
  if (action === "focus:stop") { navigate("/focus"); return focusView.stopAsked(); }
}

function buildNav() {
  const nav = document.getElementById("nav");
  nav.replaceChildren(h("ul", {}, ROUTES.filter((r) => !r.hidden).map((r) =>
    h("li", {}, h("a", { href: r.path }, h("span", { class: "icon", "aria-hidden": "true" }, r.icon), h("span", { class: "text" }, r.label))))));
  // Links inside the app move within the page instead of loading it again.
  document.addEventListener("click", (e) => {
    const link = e.target.closest && e.target.closest("a[href^='/']");
    if (!link || link.hasAttribute("download") || e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
    e.preventDefault();
    navigate(link.getAttribute("href"));
  });
  window.addEventListener("popstate", render);
}

// At midnight the due lists change: tell the blocker and the reminders, and
// show the new day (keeping whatever is being typed).
function watchDay() {
  let key = dayKey();
  setInterval(() => {
    if (dayKey() === key) return;
    key = dayKey();
    syncDays();
    reminders.syncReminders();
    render();
  }, 30_000);
}

async function start() {
  buildNav();
  render();
  // Every saved change (ticks, habits, focus sessions, points) shows at once.
  onChange(() => {
    syncDaysSoon();
    reminders.syncChanged();
    refreshLoginSoon();
    if (redraw.skipOnce) { redraw.skipOnce = false; return; }
    renderSoon();
  });
  reminders.onReminderChange(renderSoon);
  onBlockingChange(renderSoon);
  onLoginChange(renderSoon);
  // A locked session's wait appears (or goes) at once, with the focus on "Keep focusing".
  friction.onFrictionChange(() => { render(); document.getElementById("friction-cancel")?.focus(); });
  setInterval(focusView.tick, 1000);
  await Promise.all([
    chrome.listen(onAction),
    focus.listen(),
    reminders.listen(navigate),
    listenBlocking(),
    syncDays(),
    refreshLogin(),
    dataView.listenDownloads(renderSoon),
  ]).catch((error) => console.error("start-up:", error));
  watchDay();
  document.documentElement.dataset.ready = "true";
}

let daysTimer = 0;
function syncDaysSoon() {
  clearTimeout(daysTimer);
  daysTimer = setTimeout(syncDays, 50);
}

// The page's own checks and benchmarks drive the application through these.
window.norvaneApp = { navigate, render, onAction, data, retitle };

// The window's title and the toolbar, without drawing the screen again.
export function retitle() {
  const path = currentPath(), title = routeFor(path).view.title(path);
  document.title = `${title} – Norvane`;
  chrome.updateChrome(title);
}
start();
