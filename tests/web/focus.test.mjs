// Focus sessions as the page keeps them and tells the tray and the blocker.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answers, calls, install, lastCall } from "./fake-native.mjs";

const storage = install();
const web = process.env.NORVANE_WEB;
const focus = await import(`${web}/js/focus.js`);
const { data } = await import(`${web}/js/store.js`);
const MIN = 60_000;
// Tomorrow, on a whole minute: notices are only scheduled for times to come.
const T0 = Math.ceil(Date.now() / MIN) * MIN + 24 * 60 * MIN;

test("a session plans work and break rounds and tells the tray the whole plan", async () => {
  Object.assign(data.focus, { work: 25, rest: 5, rounds: 3 });
  await focus.start(T0);
  const sent = lastCall("LiveActivity.sync").options.session;
  assert.equal(sent.phase, "work");
  assert.equal(sent.endsAt, T0 + 25 * MIN);
  assert.deepEqual(sent.upcoming.map((s) => [s.phase, s.round, (s.endsAt - T0) / MIN]),
    [["break", 1, 30], ["work", 2, 55], ["break", 2, 60], ["work", 3, 85]]);
  assert.equal(sent.pausedAt, undefined, "a running session has no pausedAt");
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: true, endsAt: T0 + 25 * MIN });
  assert.ok(JSON.parse(storage["norvane.data"]).session, "the session survives a reload");
  const notices = lastCall("LocalNotifications.schedule").options.notifications;
  assert.deepEqual(notices.map((n) => [(n.schedule.at - T0) / MIN, n.title, n.sound]), [
    [25, "Time for a break", "timer-bell.wav"], [30, "Back to Focus", "timer-chime.wav"],
    [55, "Time for a break", "timer-bell.wav"], [60, "Back to Focus", "timer-chime.wav"],
    [85, "Focus session done", "timer-chime.wav"]]);
  assert.ok(notices.every((n) => n.foreground === false), "quiet while Norvane is in front");
});

test("pausing keeps the blocker on without an end; continuing moves every phase by the pause", async () => {
  await focus.pause(T0 + 10 * MIN);
  assert.equal(lastCall("LiveActivity.sync").options.session.pausedAt, T0 + 10 * MIN);
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: true });
  const cancelled = lastCall("LocalNotifications.cancel").options.notifications.map((n) => n.id);
  assert.ok([900000, 900004].every((id) => cancelled.includes(id)), "a paused session's notices are withdrawn");
  assert.equal(calls.filter((c) => c.methodName === "schedule").length, 1, "and none scheduled while paused");
  assert.equal(focus.remainingSeconds(T0 + 50 * MIN), 15 * 60, "a paused countdown stands still");
  await focus.resume(T0 + 13 * MIN);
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
  await focus.resume(T0 + 17 * MIN);
});

test("moving past several phases at once earns each finished work round and ends with the last phase", async () => {
  const before = data.points;
  await focus.advance(T0 + 60 * MIN);  // past work 1, break 1, work 2, into break 2
  assert.equal(data.session.phase, "break");
  assert.equal(data.session.round, 2);
  assert.equal(data.points - before, 50);
  await focus.advance(T0 + 200 * MIN);
  assert.equal(data.session, null);
  assert.equal(data.points - before, 75);
  assert.equal(lastCall("LiveActivity.sync").options.session, null, "the tray item goes");
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: false });
  assert.ok(calls.length > 0);
});

test("a stop right after a start leaves no notices and no blocking behind", async () => {
  const from = calls.length;
  focus.start(T0 + 300 * MIN);
  await focus.stop();
  const methods = calls.slice(from).map((c) => c.methodName);
  assert.ok(!methods.slice(methods.lastIndexOf("cancel")).includes("schedule"), methods.join(" "));
  assert.deepEqual(lastCall("ScreenTime.setSession").options, { active: false });
  assert.equal(lastCall("LiveActivity.sync").options.session, null);
});

test("a long break every N rounds; skip and five more minutes move every later phase; minutes are recorded", async () => {
  Object.assign(data.focus, { work: 25, rest: 5, rounds: 4, longRest: 15, longEvery: 2 });
  const t = T0 + 1000 * MIN;
  await focus.start(t);
  const sent = lastCall("LiveActivity.sync").options.session;
  assert.deepEqual(sent.upcoming.map((s) => [s.phase, (s.endsAt - t) / MIN, !!s.long]),
    [["break", 30, false], ["work", 55, false], ["break", 70, true], ["work", 95, false], ["break", 100, false], ["work", 125, false]]);
  const key = (ms) => { const d = new Date(ms); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`; };
  const before = data.focusLog[key(t)] || 0, points = data.points;
  await focus.extend();                         // work 1 now ends at 30
  assert.equal(lastCall("LiveActivity.sync").options.session.endsAt, t + 30 * MIN);
  assert.equal(lastCall("LiveActivity.sync").options.session.upcoming[0].endsAt, t + 35 * MIN);
  await focus.skip(t + 10 * MIN);               // skip work 1 after 10 minutes: into its break, which keeps its 5 minutes
  let s = lastCall("LiveActivity.sync").options.session;
  assert.deepEqual([s.phase, s.startedAt, s.endsAt], ["break", t + 10 * MIN, t + 15 * MIN]);
  assert.equal(data.points, points, "a skipped round earns nothing");
  assert.equal(data.focusLog[key(t)] - before, 10, "but its minutes count");
  await focus.skip(t + 11 * MIN);               // skip the break
  s = lastCall("LiveActivity.sync").options.session;
  assert.deepEqual([s.phase, s.round, s.endsAt], ["work", 2, t + 36 * MIN]);
  await focus.advance(t + 36 * MIN);            // work 2 finished: the long break
  s = lastCall("LiveActivity.sync").options.session;
  assert.deepEqual([s.phase, s.long, s.endsAt - s.startedAt], ["break", true, 15 * MIN]);
  assert.equal(data.points, points + 25);
  assert.equal(data.focusLog[key(t)] - before, 35, "every finished round is recorded");
  assert.equal(lastCall("LocalNotifications.schedule").options.notifications[0].title, "Back to Focus");
  await focus.stop(t + 40 * MIN);
});

test("the tray's Skip and 5 more minutes apply to the phase it showed, and a stale one is dropped", async () => {
  Object.assign(data.focus, { work: 25, rest: 5, rounds: 3, longEvery: 0 });
  await focus.start(T0);
  const runId = data.session.runId, before = data.session.endsAt;
  answers["LiveActivity.takeCommands"] = { commands: [
    { kind: "extend", runId, at: T0 + 18 * MIN, phase: "work", round: 1 },
    { kind: "extend", runId: "someone-else", at: T0 + 18 * MIN, phase: "work", round: 1 },
  ] };
  await focus.takeCommands();
  assert.equal(data.session.endsAt, before + 5 * MIN, "five more minutes, once");
  assert.equal(data.session.upcoming[0].endsAt - data.session.endsAt, 5 * MIN, "the break after it moves too");
  answers["LiveActivity.takeCommands"] = { commands: [
    { kind: "skip", runId, at: T0 + 19 * MIN, phase: "work", round: 1 },
    // Chosen in the same work round, but the first skip already ended it.
    { kind: "skip", runId, at: T0 + 19 * MIN, phase: "work", round: 1 },
    { kind: "extend", runId, at: T0 + 19 * MIN, phase: "work", round: 1 },
  ] };
  await focus.takeCommands();
  assert.deepEqual([data.session.phase, data.session.round, data.session.startedAt], ["break", 1, T0 + 19 * MIN]);
  assert.equal(data.session.endsAt, T0 + 24 * MIN, "the break keeps its length; the stale commands did nothing");
  assert.deepEqual(lastCall("LiveActivity.sync").options.session.phase, "break", "the tray hears the new phase");
  answers["LiveActivity.takeCommands"] = { commands: [{ kind: "skip", runId, at: T0 + 20 * MIN, phase: "break", round: 1 }] };
  await focus.takeCommands();
  assert.deepEqual([data.session.phase, data.session.round], ["work", 2], "Skip Break from the tray");
  answers["LiveActivity.takeCommands"] = { commands: [] };
  await focus.stop(T0 + 21 * MIN);
});
