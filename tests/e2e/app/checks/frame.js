// Loads the real web application (app.html in this bundle) into an iframe of
// a given size, with a given document in the page's storage, and hands back
// its window once the application says it is ready. Shared by the layout
// checks and the web application's benchmark.
export function tellWindow(title) {
  // The application in the frame titles the window too: it goes first.
  document.querySelector("iframe")?.remove();
  document.title = title;
  return window.Capacitor ? window.Capacitor.nativePromise("Window", "setChrome", { title, focused: false }) : Promise.resolve();
}

export async function openApp(doc, width, height = 720) {
  localStorage.clear();
  if (doc) localStorage.setItem("norvane.data", JSON.stringify(doc));
  document.querySelector("iframe")?.remove();
  const frame = document.createElement("iframe");
  frame.style.cssText = `width:${width}px;height:${height}px;border:0;display:block`;
  frame.src = "/app.html";
  document.body.append(frame);
  const started = performance.now();
  while (!(frame.contentDocument && frame.contentDocument.documentElement.dataset.ready === "true")) {
    if (performance.now() - started > 20000) throw new Error("the application did not start");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return frame.contentWindow;
}

export const nextFrame = (win) => new Promise((resolve) => win.requestAnimationFrame(() => win.requestAnimationFrame(resolve)));

// A user with a few habits and some weeks of history.
export function sampleDoc(habits = 5, days = 120, now = new Date()) {
  const day = (n) => { const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - n); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`; };
  const names = ["Read 20 pages", "Walk", "Stretch", "Write", "Practise the piano", "Water the plants", "Call a friend", "Meditate"];
  const list = Array.from({ length: habits }, (_, i) => ({
    id: `habit-${i}`, name: names[i % names.length] + (i >= names.length ? ` ${i}` : ""),
    weekdays: i % 3 === 1 ? [1, 3, 5] : [0, 1, 2, 3, 4, 5, 6], ...(i % 4 === 3 ? { perWeek: 3 } : {}),
    createdAt: +now - days * 86_400_000, ...(i === 0 ? { reminder: { hour: 21, minute: 0, slots: {} } } : {}),
  }));
  const history = {}, focusLog = {};
  for (let n = 0; n < days; n++) {
    const ids = list.filter((h, i) => (n * 7 + i * 3) % 10 < 7 && n > 0).map((h) => h.id);
    if (ids.length) history[day(n)] = ids;
    if (n % 2 === 0) focusLog[day(n)] = 25 * (1 + (n % 3));
  }
  return { version: 2, habits: list, history, points: 420, focusLog,
           pointsLog: [{ at: +now - 3_600_000, points: 10, why: "Walk done" }, { at: +now - 60_000, points: 25, why: "Focus round 1 of Write finished" }],
           settings: { welcomed: true, lock: false, lockSeconds: 30, friend: "" } };
}
