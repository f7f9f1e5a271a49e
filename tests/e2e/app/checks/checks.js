// What only the real web view can tell: at every width from the window's
// minimum (434 px) up, no screen is wider than the window and every
// navigation link is on screen; every kind of control, check boxes and radio
// buttons included, draws a visible focus ring. The outcome goes to the
// window's title ("checks: pass", or "checks: fail" and the first failures),
// which the test script reads.
import { openApp, sampleDoc, tellWindow } from "/frame.js";

const SCREENS = ["/today", "/habits", "/habits/new", "/habits/habit-0", "/journey", "/stats", "/focus", "/blocking",
                 "/reminders", "/rewards", "/friends", "/data", "/help"];
const WIDTHS = [434, 480, 575, 620, 800, 1440];
const failures = [];
let checks = 0;
const check = (ok, text) => { checks++; if (!ok) failures.push(text); };

async function layout() {
  for (const width of WIDTHS) {
    const app = await openApp(sampleDoc(), width);
    for (const path of SCREENS) {
      app.norvaneApp.navigate(path);
      const doc = app.document, root = doc.scrollingElement || doc.documentElement;
      check(root.scrollWidth <= root.clientWidth + 1, `${path} at ${width}px is ${root.scrollWidth}px wide`);
      for (const link of doc.querySelectorAll("nav a")) {
        const box = link.getBoundingClientRect();
        check(box.left >= 0 && box.right <= root.clientWidth + 1 && box.width > 0, `${path} at ${width}px: the link ${link.textContent} is cut off`);
      }
      const main = doc.getElementById("main").getBoundingClientRect();
      if (width >= 1440) check(main.width >= 1000, `${path} at ${width}px uses only ${Math.round(main.width)}px`);
    }
  }
}

// The ring of a focused control: a visible outline at least 2 px wide.
async function focusRings() {
  const app = await openApp(sampleDoc(), 900);
  app.norvaneApp.navigate("/habits/new");
  const doc = app.document;
  const controls = { "a check box": "#day1", "a radio button": "#kind-days", "a text field": "#habit-name", "a button": "#habit-save", "a list": "#per-week" };
  for (const [name, selector] of Object.entries(controls)) {
    const el = doc.querySelector(selector);
    el.focus();
    const style = app.getComputedStyle(el);
    const ok = el.matches(":focus-visible") && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
    check(ok, `${name} shows no focus ring (${style.outlineStyle} ${style.outlineWidth}, ${style.outlineColor})`);
  }
  app.norvaneApp.navigate("/today");
  const box = doc.querySelector(".habit input[type=checkbox]");
  box.focus();
  const style = app.getComputedStyle(box);
  check(style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2, "a habit's tick box shows no focus ring");
}

try {
  await layout();
  await focusRings();
  await tellWindow(failures.length ? `checks: fail ${failures.length} of ${checks}: ${failures.slice(0, 4).join("; ")}` : `checks: pass ${checks}`);
} catch (error) {
  await tellWindow(`checks: fail ${error && error.message}`);
}
