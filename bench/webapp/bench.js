// The web application's benchmark in the real web view: Today drawn with 4
// and with 50 habits (three years of ticks each), a tick until the screen
// shows it, the History of one habit over a year, the export of the whole
// document, and one write of the document to storage (part of every tick). Medians in milliseconds go to the window's title, which
// bench/webapp.sh prints.
import { nextFrame, openApp, tellWindow } from "/frame.js";

const DAY = 86_400_000;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

// `count` habits, all created three years ago, each ticked on about 80% of its days.
function generated(count, now = new Date()) {
  const years = 3 * 365;
  const habits = Array.from({ length: count }, (_, i) => ({
    id: `h${i}`, name: `Habit number ${i + 1}`, weekdays: i % 5 === 4 ? [1, 3, 5] : [0, 1, 2, 3, 4, 5, 6],
    ...(i % 7 === 6 ? { perWeek: 3 } : {}), createdAt: +now - years * DAY,
  }));
  const history = {}, focusLog = {};
  for (let n = 1; n <= years; n++) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - n);
    const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    history[key] = habits.filter((h, i) => (n * 13 + i * 7) % 10 < 8).map((h) => h.id);
    focusLog[key] = 50;
  }
  return { version: 2, habits, history, points: 0, focusLog, settings: { welcomed: true } };
}

// Today drawn (the view built, styled and laid out), many times.
async function todayPaint(count) {
  const app = await openApp(generated(count), 1200, 900);
  app.norvaneApp.navigate("/today");
  const times = [];
  for (let i = 0; i < 30; i++) {
    const t = performance.now();
    app.norvaneApp.render();
    app.document.body.getBoundingClientRect();
    times.push(performance.now() - t);
    await nextFrame(app);
  }
  return { app, ms: median(times) };
}

async function run() {
  const figures = {};
  figures.today4 = (await todayPaint(4)).ms;
  const { app, ms } = await todayPaint(50);
  figures.today50 = ms;
  // A tick: the click, the saved document and the screen updated (laid out),
  // and until the next frame has been drawn.
  const ticks = [], painted = [];
  for (let i = 0; i < 10; i++) {
    const box = app.document.querySelector(".habit input[type=checkbox]");
    const t = performance.now();
    box.click();
    app.document.body.getBoundingClientRect();
    ticks.push(performance.now() - t);
    await nextFrame(app);
    painted.push(performance.now() - t);
  }
  figures.tick = median(ticks);
  figures.tick_to_frame = median(painted);
  const years = [];
  for (let i = 0; i < 10; i++) {
    const t = performance.now();
    app.norvaneApp.navigate(`/journey/h${i}?months=12`);
    app.document.body.getBoundingClientRect();
    years.push(performance.now() - t);
    app.norvaneApp.navigate("/today");
  }
  figures.history_year = median(years);
  const io = await import("/js/dataio.js");
  const exports = [];
  let size = 0;
  for (let i = 0; i < 10; i++) {
    const t = performance.now();
    size = io.exportJson().length;
    exports.push(performance.now() - t);
  }
  figures.export = median(exports);
  // What every change pays to keep the document: writing it whole to storage.
  const text = JSON.stringify(JSON.parse(localStorage.getItem("norvane.data")));
  const writes = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    localStorage.setItem("norvane.bench", text + i);
    writes.push(performance.now() - t);
  }
  localStorage.removeItem("norvane.bench");
  figures.storage_write = median(writes);
  figures.export_kib = size / 1024;
  return figures;
}

try {
  const figures = await run();
  await tellWindow("bench: " + Object.entries(figures).map(([k, v]) => `${k}=${v.toFixed(1)}`).join(" "));
} catch (error) {
  await tellWindow(`bench: failed ${error && error.message}`);
}
