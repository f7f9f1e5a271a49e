// Focus sessions as the page keeps them and tells the tray and the blocker.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answers, calls, install, lastCall, settle } from "./fake-native.mjs";

const storage = install();
const web = process.env.NORVANE_WEB;
const focus = await import(`${web}/js/focus.js`);
const { data } = await import(`${web}/js/store.js`);
const MIN = 60_000;
const T0 = Date.UTC(2026, 2, 11, 9);

test("a session plans work and break rounds and tells the tray the whole plan", async () => {
  Object.assign(data.focus, { work: 25, rest: 5, rounds: 3 });
  focus.start(T0);
  await settle();
  const sent = lastCall("LiveActivity.sync").options.session;
  assert.equal(sent.phase, "work");
  assert.equal(sent.endsAt, T0 + 25 * MIN);
  assert.deepEqual(sent.upcoming.map((s) => [s.phase, s.round, (s.endsAt - T0) / MIN]),
    [["break", 1, 30], ["work", 2, 55], ["break", 2, 60], ["work", 3, 85]]);
  assert.equal(sent.pausedAt, undefined, "a running session has no pausedAt");
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: true, endsAt: T0 + 25 * MIN });
  assert.ok(JSON.parse(storage["norvane.data"]).session, "the session survives a reload");
});

test("pausing keeps the blocker on without an end; continuing moves every phase by the pause", async () => {
  focus.pause(T0 + 10 * MIN);
  await settle();
  assert.equal(lastCall("LiveActivity.sync").options.session.pausedAt, T0 + 10 * MIN);
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: true });
  assert.equal(focus.remainingSeconds(T0 + 50 * MIN), 15 * 60, "a paused countdown stands still");
  focus.resume(T0 + 13 * MIN);
  await settle();
  const sent = lastCall("LiveActivity.sync").options.session;
  assert.equal(sent.endsAt, T0 + 28 * MIN);
  assert.deepEqual(sent.upcoming.map((s) => (s.endsAt - T0) / MIN), [33, 58, 63, 88]);
  assert.equal(sent.pausedAt, undefined);
});

test("tray commands of another session are ignored; ours apply at the time chosen", async () => {
  const runId = data.session.runId;
  answers["LiveActivity.takeCommands"] = { commands: [
    { kind: "pause", runId: "someone-else", at: T0 + 14 * MIN },
    { kind: "pause", runId, at: T0 + 15 * MIN },
    { kind: "resume", runId, at: T0 + 16 * MIN },
    { kind: "pause", runId, at: T0 + 17 * MIN },
  ] };
  await focus.takeCommands();
  assert.equal(data.session.pausedAt, T0 + 17 * MIN);
  assert.equal(data.session.endsAt, T0 + 29 * MIN, "one minute of pause between 15 and 16");
  focus.resume(T0 + 17 * MIN);
});

test("moving past several phases at once earns each finished work round and ends with the last phase", async () => {
  const before = data.points;
  focus.advance(T0 + 60 * MIN);  // past work 1, break 1, work 2, into break 2
  assert.equal(data.session.phase, "break");
  assert.equal(data.session.round, 2);
  assert.equal(data.points - before, 50);
  focus.advance(T0 + 200 * MIN);
  assert.equal(data.session, null);
  assert.equal(data.points - before, 75);
  await settle();
  assert.equal(lastCall("LiveActivity.sync").options.session, null, "the tray item goes");
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: false });
  assert.ok(calls.length > 0);
});
