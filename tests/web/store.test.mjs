// The page's stored document: older or broken data is never silently lost.
import { test } from "node:test";
import assert from "node:assert/strict";
import { install } from "./fake-native.mjs";

const web = process.env.NORVANE_WEB;
let fresh = 0;
async function load(stored) {
  const storage = install(stored === undefined ? {} : { "norvane.data": stored });
  const store = await import(`${web}/js/store.js?${++fresh}`);
  return { store, storage };
}

test("a document from an older version keeps its habits and history and fills what is new", async () => {
  const { store } = await load(JSON.stringify({ habits: [{ id: "h1", name: "Read", weekdays: [1], createdAt: 1 }],
                                                history: { "2026-01-05": ["h1"] }, points: 30, future: "kept" }));
  assert.equal(store.data.habits[0].name, "Read");
  assert.deepEqual(store.data.history, { "2026-01-05": ["h1"] });
  assert.equal(store.data.points, 30);
  assert.equal(store.data.focus.work, 25);
  assert.equal(store.data.future, "kept");
});

test("an unreadable document is set aside, not overwritten", async () => {
  const { store, storage } = await load("{not json");
  store.save();
  assert.equal(storage["norvane.data.unreadable"], "{not json");
  assert.equal(JSON.parse(storage["norvane.data"]).habits.length, 0);
});

test("ticking a habit twice counts once; unticking takes the points back", async () => {
  const { store } = await load();
  assert.equal(store.setDone("h1", "2026-01-05", true), true);
  assert.equal(store.setDone("h1", "2026-01-05", true), false);
  assert.equal(store.data.points, 10);
  store.setDone("h1", "2026-01-05", false);
  assert.deepEqual([store.data.points, store.doneOn("2026-01-05")], [0, []]);
});

test("a version 1 document is upgraded without losing a tick, and its daily reminder is marked for replacement", async () => {
  const history = {};
  for (let i = 1; i <= 28; i++) history[`2026-02-${String(i).padStart(2, "0")}`] = ["h1"];
  const { store } = await load(JSON.stringify({ version: 1, habits: [{ id: "h1", name: "Read", weekdays: [1], createdAt: 1,
    reminder: { id: 4, hour: 9, minute: 30 } }], history, points: 280, session: null, nextNotificationId: 5 }));
  assert.equal(store.data.version, store.VERSION);
  assert.deepEqual(store.data.history, history);
  assert.deepEqual(store.data.habits[0].reminder, { hour: 9, minute: 30, slots: {}, legacyId: 4 });
  assert.deepEqual([store.data.focusLog, store.data.pointsLog, store.data.settings.lock], [{}, [], false]);
});

test("a document from a newer Norvane keeps its version number and unknown fields", async () => {
  const { store, storage } = await load(JSON.stringify({ version: 99, habits: [], history: {}, shiny: { a: 1 } }));
  store.save();
  const saved = JSON.parse(storage["norvane.data"]);
  assert.equal(saved.version, 99, "never marked as an older version's");
  assert.deepEqual(saved.shiny, { a: 1 });
});
