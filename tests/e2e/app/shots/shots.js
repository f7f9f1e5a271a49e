// Shows every screen of the web application in turn, filled with a sample
// user's data, for screenshots: the window's title names the screen
// ("shots: today"), and the next screen comes when the script that takes the
// pictures presses F9.
import { openApp, sampleDoc, tellWindow } from "/frame.js";

const SCREENS = [["today", "/today"], ["habits", "/habits"], ["new-habit", "/habits/new"], ["edit-habit", "/habits/habit-0"],
  ["history", "/journey/habit-0"], ["statistics", "/stats"], ["focus", "/focus"], ["blocking", "/blocking"],
  ["reminders", "/reminders"], ["points", "/rewards"], ["friends", "/friends"], ["data", "/data"], ["help", "/help"],
  ["focus-running", "/focus"], ["first-run", "/today"]];

const app = await openApp(sampleDoc(), innerWidth, innerHeight);
// F9 reaches whichever document has the focus: the harness or the application's frame.
const next = (win) => new Promise((resolve) => {
  const on = (e) => { if (e.key === "F9") { removeEventListener("keydown", on, true); win.removeEventListener("keydown", on, true); resolve(); } };
  addEventListener("keydown", on, true);
  win.addEventListener("keydown", on, true);
});
let fresh = null;
for (const [name, path] of SCREENS) {
  let win = app;
  if (name === "focus-running") { app.norvaneApp.navigate(path); app.document.getElementById("start-focus")?.click(); }
  if (name === "first-run") { fresh = await openApp(null, innerWidth, innerHeight); win = fresh; }
  win.norvaneApp.navigate(path);
  await new Promise((resolve) => win.requestAnimationFrame(() => win.requestAnimationFrame(resolve)));
  const waiting = next(win);
  await window.Capacitor.nativePromise("Window", "setChrome", { title: `shots: ${name}`, focused: false });
  await waiting;
}
await tellWindow("shots: done");
