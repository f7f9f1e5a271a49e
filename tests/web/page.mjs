// The whole page in a DOM without a browser (happy-dom, installed with the
// end-to-end tests' npm packages): the application's own index.html and
// modules, with the native plugins answered by fake-native's table. For what
// the page does with its forms and screens; layout and drawing are checked
// in the real web view (tests/e2e/app).
import { readFileSync } from "node:fs";
import { after } from "node:test";
import { calls, install } from "./fake-native.mjs";

// The application's once-a-second and once-a-minute timers end with the tests.
const intervals = new Set();
const setIntervalNative = globalThis.setInterval;
globalThis.setInterval = (...args) => { const id = setIntervalNative(...args); intervals.add(id); return id; };
let opened = null;
after(async () => {
  for (const id of intervals) clearInterval(id);
  if (opened) await opened.happyDOM.close();
});

const { Window } = await import(new URL("../e2e/node_modules/happy-dom/lib/index.js", import.meta.url));
export const web = process.env.NORVANE_WEB;

// Opens the application at `path` with `stored` as the page's storage; one
// page per test file (the modules are loaded once per process).
export async function openPage(path = "/today", stored = {}) {
  const storage = install(stored);
  const capacitor = globalThis.window.Capacitor;
  const win = new Window({ url: "http://localhost" + path, width: 1024, height: 768 });
  win.Capacitor = capacitor;
  opened = win;
  const html = readFileSync(`${web}/index.html`, "utf8");
  win.document.body.innerHTML = html.slice(html.indexOf("<body>") + 6, html.indexOf("</body>"));
  for (const key of Object.keys(storage)) win.localStorage.setItem(key, storage[key]);
  Object.assign(globalThis, {
    window: win, document: win.document, location: win.location, history: win.history, localStorage: win.localStorage,
    Node: win.Node, HTMLElement: win.HTMLElement, FormData: win.FormData, Event: win.Event, CSS: win.CSS,
    Blob: win.Blob, URL: globalThis.URL,
  });
  win.requestAnimationFrame = (cb) => setTimeout(cb, 0);
  win.scrollTo = () => {};
  await import(`${web}/js/main.js`);
  await settle();
  return { win, doc: win.document, calls, store: await import(`${web}/js/store.js`) };
}

// Lets queued redraws and plugin answers run.
export const settle = (ms = 5) => new Promise((resolve) => setTimeout(resolve, ms));

export const $ = (selector) => document.querySelector(selector);
export const title = () => document.title.replace(/ – Norvane$/, "");

export function type(el, text) {
  el.focus();
  el.value = text;
  el.dispatchEvent(new window.Event("input", { bubbles: true }));
}

export function click(el, detail = 1) {
  el.dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true, detail, button: 0 }));
}
