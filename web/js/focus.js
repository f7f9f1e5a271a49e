// Focus sessions: work and break rounds (a long break every few rounds) that
// the page owns; the current phase can be skipped or extended. The whole plan is
// sent to the tray on every change ("sync"), so the tray can count and move
// on to the next phase by itself; its Pause, Continue, Skip and "5 more
// minutes" come back as commands that the page applies to its own session.
import { LiveActivity, LocalNotifications, ScreenTime } from "./native.js";
import { addPoints, data, habitById, newId, save } from "./store.js";
import { dayKey } from "./dates.js";

const MINUTE = 60_000;
// Saving also shows the change (the page re-renders on every save).
const changed = () => save();

export const session = () => data.session;
export const isPaused = () => !!(data.session && data.session.pausedAt);
// In a work phase that is counting: the window's toolbar and navigation step back.
export const isFocused = () => !!(data.session && data.session.phase === "work" && !data.session.pausedAt);

export const EXTEND_MINUTES = 5;
const isLongBreak = (round) => data.focus.longEvery > 0 && round % data.focus.longEvery === 0;

function plan(now) {
  const { work, rest, rounds, longRest } = data.focus;
  const phases = [];
  let t = now;
  for (let round = 1; round <= rounds; round++) {
    phases.push({ phase: "work", startedAt: t, endsAt: (t += work * MINUTE), round });
    if (round < rounds) {
      const long = isLongBreak(round);
      phases.push({ phase: "break", startedAt: t, endsAt: (t += (long ? longRest : rest) * MINUTE), round, ...(long ? { long } : {}) });
    }
  }
  return phases;
}

export function remainingSeconds(now = Date.now()) {
  const s = data.session;
  if (!s) return 0;
  return Math.max(0, (s.endsAt - (s.pausedAt || now)) / 1000);
}

// Notifications at each change of phase, for when Norvane is not in front:
// "foreground" false keeps them quiet while it is (the page rings itself).
const NOTICE_BASE = 900_000, NOTICE_SLOTS = 40;
const noticeIds = Array.from({ length: NOTICE_SLOTS }, (_, i) => ({ id: NOTICE_BASE + i }));

function notices(s) {
  if (!s || s.pausedAt) return [];
  // Each upcoming phase starts when the one before it ends; the last end closes the session.
  const starts = [s.endsAt, ...s.upcoming.map((step) => step.endsAt)];
  const list = s.upcoming.map((step, i) => step.phase === "break"
    ? { at: starts[i], title: step.long ? "Time for a long break" : "Time for a break", body: `Round ${step.round} of ${s.rounds} done.`, sound: "timer-bell.wav" }
    : { at: starts[i], title: `Back to ${s.habitName}`, body: `Round ${step.round} of ${s.rounds}.`, sound: "timer-chime.wav" });
  list.push({ at: starts[starts.length - 1], title: "Focus session done",
              body: `${s.rounds} ${s.rounds === 1 ? "round" : "rounds"} of ${s.habitName}.`, sound: "timer-chime.wav" });
  return list.slice(0, NOTICE_SLOTS).map((n, i) => ({
    id: NOTICE_BASE + i, title: n.title, body: n.body, sound: n.sound, foreground: false, schedule: { at: n.at },
  }));
}

// One report at a time, each of the session as it is when the report starts:
// interleaved reports could leave a paused session's notices scheduled, or
// the blocker holding an older end.
let telling = Promise.resolve();
const tell = () => (telling = telling.then(report, report));

async function report() {
  const s = data.session;
  try {
    await LiveActivity.sync({ session: s ? { ...s, pausedAt: s.pausedAt || undefined } : null });
    await LocalNotifications.cancel({ notifications: noticeIds });
    const upcoming = notices(s).filter((n) => n.schedule.at > Date.now());
    if (upcoming.length) await LocalNotifications.schedule({ notifications: upcoming });
    // Blocking follows the work phases; a paused work phase stays blocked with no end in sight.
    if (s && s.phase === "work") {
      await ScreenTime.setSession(s.pausedAt ? { active: true } : { active: true, endsAt: s.endsAt });
    } else {
      await ScreenTime.setSession({ active: false });
    }
  } catch { /* the plugin client logged it */ }
}

export function start(now = Date.now()) {
  const [first, ...rest] = plan(now);
  const habit = habitById(data.focus.habitId);
  data.session = {
    runId: newId("run"),
    habitName: habit ? habit.name : "Focus",
    ...first,
    rounds: data.focus.rounds,
    pausedAt: null,
    upcoming: rest.map(({ phase, endsAt, round, long }) => ({ phase, endsAt, round, ...(long ? { long } : {}) })),
  };
  changed();
  playSound("timer-chime.wav");
  return tell();
}

export function pause(at = Date.now()) {
  const s = data.session;
  if (!s || s.pausedAt) return;
  s.pausedAt = at;
  changed();
  return tell();
}

export function resume(at = Date.now()) {
  const s = data.session;
  if (!s || !s.pausedAt) return;
  const shift = Math.max(0, at - s.pausedAt);
  shiftAll(s, shift);
  s.pausedMs = (s.pausedMs || 0) + shift;
  s.pausedAt = null;
  changed();
  return tell();
}

// Ends the session early; the minutes of a work round in progress still count.
export function stop(now = Date.now()) {
  const s = data.session;
  if (!s) return;
  if (s.phase === "work") recordWork(s, s.pausedAt || now, false);
  data.session = null;
  changed();
  return tell();
}

function shiftAll(s, by) {
  s.endsAt += by;
  for (const step of s.upcoming) step.endsAt += by;
}

// A work round counts its minutes (without pauses) on the day it ended.
function recordWork(s, until, finished) {
  const minutes = Math.round((until - s.startedAt - (s.pausedMs || 0)) / MINUTE);
  if (minutes > 0) {
    const key = dayKey(new Date(until));
    data.focusLog[key] = (data.focusLog[key] || 0) + minutes;
  }
  if (finished) addPoints(25, `Focus round ${s.round} of ${s.habitName} finished`, until);
}

function nextPhase(s) {
  const next = s.upcoming.shift();
  s.startedAt = s.endsAt;
  s.pausedMs = 0;
  delete s.long;
  Object.assign(s, next);
}

// Moves the session on to `now`: finished work rounds earn points and are
// recorded, a change of phase rings, the last phase's end clears the session.
export function advance(now = Date.now()) {
  const s = data.session;
  if (!s || s.pausedAt || now < s.endsAt) return;
  let over = false;
  while (s.endsAt <= now) {
    if (s.phase === "work") recordWork(s, s.endsAt, true);
    if (!s.upcoming.length) { over = true; break; }
    nextPhase(s);
  }
  if (over) data.session = null;
  changed();
  playSound(over || s.phase === "work" ? "timer-chime.wav" : "timer-bell.wav");
  return tell();
}

// Ends the current phase now and goes on with the next one (or ends the
// session after the last); a skipped work round keeps the minutes worked
// but earns no points.
export function skip(now = Date.now()) {
  const s = data.session;
  if (!s) return;
  const at = s.pausedAt || now;
  if (s.phase === "work") recordWork(s, at, false);
  if (!s.upcoming.length) { data.session = null; changed(); return tell(); }
  shiftAll(s, at - s.endsAt);
  nextPhase(s);
  s.startedAt = at;
  if (s.pausedAt) s.pausedAt = at;
  changed();
  playSound(s.phase === "work" ? "timer-chime.wav" : "timer-bell.wav");
  return tell();
}

// A few more minutes of the current phase; every later phase moves too.
export function extend(minutes = EXTEND_MINUTES) {
  const s = data.session;
  if (!s) return;
  shiftAll(s, minutes * MINUTE);
  changed();
  return tell();
}

// The tray's menu queued Pause, Continue, Skip or "5 more minutes": apply
// them in order, at the time the user chose them. Skip and extend name the
// phase the tray showed; once the session has moved past it (the page's own
// Skip came first, say) they are dropped, so they never cut a later phase.
export async function takeCommands() {
  let answer;
  try { answer = await LiveActivity.takeCommands(); } catch { return; }
  for (const command of (answer && answer.commands) || []) {
    if (!data.session || command.runId !== data.session.runId) continue;
    if (command.kind === "pause") pause(command.at);
    else if (command.kind === "resume") resume(command.at);
    else if (command.kind === "skip" || command.kind === "extend") {
      if (typeof command.at === "number") advance(command.at);
      const s = data.session;
      if (!s || command.phase !== s.phase || command.round !== s.round) continue;
      if (command.kind === "skip") skip(command.at);
      else extend();
    }
  }
  await telling;
}

export function playSound(name) {
  // Out of sight, the phase's notification rings instead.
  if (document.hidden) return;
  const audio = new Audio("/" + name);
  audio.play().catch(() => { /* no audio device */ });
}

export async function listen() {
  await LiveActivity.addListener("command", () => takeCommands());
  // The page may have been away (a reload) while the tray kept the session.
  advance();
  await tell();
  await takeCommands();
  setInterval(() => advance(), 1000);
}
