// Export and import: the JSON export brings back everything; an import
// that is damaged, foreign or newer changes nothing and says why; the CSV
// cannot smuggle a spreadsheet formula.
import { test } from "node:test";
import assert from "node:assert/strict";
import { install } from "./fake-native.mjs";

const storage = install({ "norvane.data": JSON.stringify({ version: 1, points: 40, nextNotificationId: 30,
  habits: [{ id: "h1", name: "=HYPERLINK(\"x\")", weekdays: [1, 3], createdAt: 1, reminder: { id: 3, hour: 8, minute: 0 } },
           { id: "h2", name: "Swim, \"long\"", weekdays: [], perWeek: 2, createdAt: 5 }],
  history: { "2026-03-02": ["h1", "h2"], "2026-03-04": ["h1"] }, focusLog: { "2026-03-02": 50 } }) });
const web = process.env.NORVANE_WEB;
const io = await import(`${web}/js/dataio.js`);
const { data, VERSION } = await import(`${web}/js/store.js`);

test("an export re-imported gives back every habit, tick, point and minute", () => {
  const text = io.exportJson();
  const before = JSON.parse(JSON.stringify(data));
  data.habits = [];
  data.history = {};
  data.points = 0;
  io.applyImport(io.checkImport(text));
  assert.deepEqual(data.history, before.history);
  assert.deepEqual(data.habits.map((h) => [h.id, h.name, h.weekdays, h.perWeek]), before.habits.map((h) => [h.id, h.name, h.weekdays, h.perWeek]));
  assert.equal(data.points, 40);
  assert.deepEqual(data.focusLog, { "2026-03-02": 50 });
  assert.deepEqual(JSON.parse(storage["norvane.data"]).history, before.history, "and it is stored");
  assert.ok(data.nextNotificationId >= 30, "reminder ids never go back");
});

test("a bad file is refused with a reason and changes nothing", () => {
  const good = JSON.parse(io.exportJson());
  const variant = (change) => { const copy = JSON.parse(JSON.stringify(good)); change(copy); return JSON.stringify(copy); };
  const cases = [
    ["not JSON", "{habits:", /not JSON/],
    ["another program's file", JSON.stringify({ habits: [] }), /not a Norvane export/],
    ["a newer Norvane", variant((f) => { f.version = VERSION + 1; }), /newer Norvane/],
    ["no version", variant((f) => { delete f.version; }), /version/],
    ["a habit without a name", variant((f) => { f.data.habits[1].name = " "; }), /no name/],
    ["two habits with one id", variant((f) => { f.data.habits[1].id = "h1"; }), /repeated id/],
    ["a weekday of 9", variant((f) => { f.data.habits[0].weekdays = [9]; }), /weekdays/],
    ["due on no day", variant((f) => { delete f.data.habits[1].perWeek; }), /no day/],
    ["a broken day key", variant((f) => { f.data.history["March 2"] = ["h1"]; }), /history entry/],
    ["ticks that are not a list", variant((f) => { f.data.history["2026-03-05"] = "h1"; }), /history entry/],
    ["negative points", variant((f) => { f.data.points = -5; }), /points/],
  ];
  const stored = storage["norvane.data"];
  const before = JSON.stringify(data);
  for (const [name, text, want] of cases) {
    assert.throws(() => io.checkImport(text), (e) => e instanceof io.ImportError && want.test(e.message), name);
  }
  assert.equal(JSON.stringify(data), before, "the page's data is untouched");
  assert.equal(storage["norvane.data"], stored, "and so is what is stored");
});

test("the CSV lists each tick, quotes what needs it and defuses formulas", () => {
  const lines = io.exportCsv().trim().split("\r\n");
  assert.equal(lines[0], "date,habit,habit id");
  assert.deepEqual(lines.slice(1), [
    `2026-03-02,"'=HYPERLINK(""x"")",h1`,
    `2026-03-02,"Swim, ""long""",h2`,
    `2026-03-04,"'=HYPERLINK(""x"")",h1`,
  ]);
});
