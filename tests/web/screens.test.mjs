// The screens in a DOM: archive and delete ask in the page and can be
// undone, History corrects past days, a locked session makes stopping wait,
// and the first-run guide goes for good once skipped.
import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { $, click, openPage, settle, title } from "./page.mjs";
import { emit, lastCall } from "./fake-native.mjs";

const DAY = 86_400_000;
const { store } = await openPage("/today", { "norvane.data": JSON.stringify({ version: 1, points: 0, habits: [
  { id: "read", name: "Read", weekdays: [0, 1, 2, 3, 4, 5, 6], createdAt: Date.now() - 40 * DAY },
  { id: "walk", name: "Walk", weekdays: [0, 1, 2, 3, 4, 5, 6], createdAt: Date.now() - 40 * DAY }],
  history: {} }) });
const { dayKey, addDays, streak } = await import(`${process.env.NORVANE_WEB}/js/dates.js`);
const nav = window.norvaneApp.navigate;
const key = (n) => dayKey(addDays(new Date(), n));

test("the first-run guide shows until skipped, and never again", async () => {
  nav("/today");
  assert.ok($("#guide-skip"), "a version 1 user who never saw it gets the guide");
  click($("#guide-skip"));
  await settle();
  assert.equal($("#guide-skip"), null);
  assert.equal(JSON.parse(localStorage.getItem("norvane.data")).settings.welcomed, true, "remembered across starts");
});

test("History ticks a forgotten day, which mends the streak", async () => {
  for (const n of [0, -1, -3]) store.setDone("read", key(n), true);
  const habit = store.data.habits[0];
  assert.equal(streak(habit, store.data.history), 2);
  nav("/journey/read");
  assert.equal(title(), "History · Read");
  const cell = $(`#day-${key(-2)}`);
  assert.match(cell.getAttribute("aria-label"), /missed/);
  cell.focus();
  click(cell);
  await settle();
  assert.equal(streak(habit, store.data.history), 4, "the mended streak");
  assert.match($(`#day-${key(-2)}`).getAttribute("aria-label"), /done/);
  assert.equal(document.activeElement && document.activeElement.id, `day-${key(-2)}`, "the focus stays on the day");
  assert.ok($(`#day-${key(1)}`) === null || $(`#day-${key(1)}`).disabled, "days to come cannot be ticked");
  assert.ok(document.querySelector(".legend"), "the marks are explained");
});

test("archive keeps the history and can be restored; nothing asks through the browser", async () => {
  window.confirm = () => { throw new Error("a browser dialog"); };
  nav("/habits/read");
  click($("#habit-archive"));
  await settle();
  const read = store.data.habits.find((h) => h.id === "read");
  assert.ok(read.archivedAt);
  assert.ok(store.data.history[key(0)].includes("read"), "the history stays");
  assert.equal(title(), "Habits");
  assert.deepEqual(lastCall("ScreenTime.setDays").options.days[key(1)], ["walk"], "an archived habit is never due");
  click($("#toast-undo"));
  await settle();
  assert.equal(read.archivedAt, undefined, "Undo restores it");
});

test("delete asks in the page, and Undo brings the habit back with every tick", async () => {
  nav("/habits/read");
  const ticks = Object.keys(store.data.history).filter((k) => store.data.history[k].includes("read")).sort();
  click($("#habit-delete"));
  await settle();
  assert.equal($(".dialog h2").textContent, "Delete “Read”?");
  click($("#dialog-cancel"));
  await settle();
  assert.ok(store.data.habits.some((h) => h.id === "read"), "Cancel keeps it");
  click($("#habit-delete"));
  await settle();
  click($("#dialog-confirm"));
  await settle(20);
  assert.ok(!store.data.habits.some((h) => h.id === "read"));
  assert.ok(!Object.values(store.data.history).some((ids) => ids.includes("read")));
  click($("#toast-undo"));
  await settle(20);
  assert.ok(store.data.habits.some((h) => h.id === "read"));
  assert.deepEqual(Object.keys(store.data.history).filter((k) => store.data.history[k].includes("read")).sort(), ticks);
});

test("a locked session makes Stop wait through its countdown", async () => {
  mock.timers.enable({ apis: ["Date"], now: Date.now() });
  try {
    store.data.settings.lock = true;
    store.data.settings.lockSeconds = 30;
    nav("/focus");
    click($("#start-focus"));
    await settle();
    click($("#stop-focus"));
    await settle();
    assert.ok(store.data.session, "not stopped at once");
    assert.equal($("#friction-go").disabled, true);
    assert.equal(document.activeElement.id, "friction-cancel", "the safe choice has the focus");
    mock.timers.tick(29_000);
    window.norvaneApp.render();
    assert.equal($("#friction-go").disabled, true, "still waiting at 29 s");
    mock.timers.tick(1_000);
    window.norvaneApp.render();
    assert.equal($("#friction-go").disabled, false);
    click($("#friction-go"));
    await settle();
    assert.equal(store.data.session, null, "stopped after the wait");
    store.data.settings.lock = false;
    click($("#start-focus"));
    await settle();
    click($("#stop-focus"));
    await settle();
    assert.equal(store.data.session, null, "without the lock Stop stops at once");
  } finally {
    mock.timers.reset();
  }
});

test("every screen draws, reachable from the navigation and the menu's tabs", async () => {
  const tabs = { "tab:today": "Today", "tab:journey": "History", "tab:rewards": "Points", "tab:friends": "Friends" };
  for (const [action, want] of Object.entries(tabs)) {
    window.norvaneApp.onAction(action);
    assert.ok(title().startsWith(want), `${action} opens ${want}, not ${title()}`);
  }
  for (const link of document.querySelectorAll("nav a")) {
    click(link);
    assert.ok($("main h1"), link.getAttribute("href"));
  }
  nav("/stats");
  assert.ok(document.querySelectorAll("svg.chart").length >= 3, "focus per day, per week, and one per habit");
  nav("/friends");
  assert.match($("#summary").textContent, /Walk/);
});

test("Export shows the document to copy, and a pasted export is imported whole or refused", async () => {
  nav("/data");
  URL.createObjectURL = () => "blob:test";
  URL.revokeObjectURL = () => {};
  const links = [];
  window.HTMLAnchorElement.prototype.click = function () { links.push(this.getAttribute("download")); };  // no navigation in this DOM
  click($("#export-json"));
  await settle();
  assert.match(links[0], /^norvane-\d{4}-\d{2}-\d{2}\.json$/, "offered as a download");
  const text = $("#export-text").value;
  assert.equal(JSON.parse(text).format, "norvane");
  const habits = store.data.habits.length;
  $("#import-text").value = text.replace(/"version": \d+/, '"version": 99');
  click($("#import-paste"));
  await settle();
  assert.match($("#import-message").textContent, /newer Norvane/);
  assert.equal(store.data.habits.length, habits);
  store.data.habits = [];
  store.save();
  $("#import-text").value = text;
  click($("#import-paste"));
  await settle();
  click($("#dialog-confirm"));
  await settle(20);
  assert.equal(store.data.habits.length, habits, "the export brought everything back");
  assert.match($("#import-message").textContent, /Imported/);
});

test("Export says where Norvane saved the file, or why it did not", async () => {
  nav("/data");
  click($("#export-csv"));
  await settle();
  assert.match($("#export-status").textContent, /Saving norvane-history-.*\.csv…/);
  emit("Window.download", { name: "norvane-history (2).csv", path: "/home/u/Downloads/norvane-history (2).csv", folder: "/home/u/Downloads" });
  await settle(20);
  assert.equal($("#export-status").textContent, "Saved as /home/u/Downloads/norvane-history (2).csv");
  click($("#export-json"));
  await settle();
  emit("Window.download", { name: "norvane.json", error: "No space left on device" });
  await settle(20);
  assert.match($("#export-status").textContent, /norvane\.json was not saved: No space left on device\. Copy the text below/);
  assert.equal($("#export-status").getAttribute("role"), "alert");
  assert.equal(JSON.parse($("#export-text").value).format, "norvane", "the text is there to copy");
});
