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
