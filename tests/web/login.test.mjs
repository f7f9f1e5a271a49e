// "Start Norvane at login" on the Reminders screen: shows what the native
// side answers, sends the user's choice, and a refusal changes nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answers, calls, lastCall } from "./fake-native.mjs";
import { $, openPage, settle } from "./page.mjs";

answers["Window.getStartAtLogin"] = { enabled: true, chosen: false, available: true };
await openPage("/reminders");
const box = () => $("#t-start-norvane-at-login");
const waitFor = async (ok) => { for (let i = 0; i < 100 && !ok(); i++) await settle(10); };

test("the default the native side answers shows (on once there is a reminder)", async () => {
  await waitFor(() => box());
  assert.ok(calls.some((c) => c.pluginId === "Window" && c.methodName === "getStartAtLogin"), "asked at start");
  assert.equal(box().checked, true);
  assert.equal(box().getAttribute("role"), "switch");
});

test("switching it off sends the choice and shows the answer", async () => {
  answers["Window.setStartAtLogin"] = { enabled: false, chosen: true, available: true };
  box().checked = false;
  box().dispatchEvent(new window.Event("change", { bubbles: true }));
  await waitFor(() => box() && !box().checked && lastCall("Window.setStartAtLogin"));
  assert.deepEqual(lastCall("Window.setStartAtLogin").options, { enabled: false });
  await settle(20);
  assert.equal(box().checked, false);
  assert.equal($("#login-error"), null);
});

test("a refusal keeps the setting as it was and says why", async () => {
  answers["Window.setStartAtLogin"] = new Error("the autostart folder cannot be written");
  box().checked = true;
  box().dispatchEvent(new window.Event("change", { bubbles: true }));
  await waitFor(() => $("#login-error"));
  assert.match($("#login-error").textContent, /autostart folder cannot be written/);
  assert.equal(box().checked, false, "still off, as the native side keeps it");
});

test("outside Norvane (no autostart to write) the setting is not offered", async () => {
  answers["Window.getStartAtLogin"] = { enabled: false, chosen: false, available: false };
  const { refreshLogin } = await import(`${process.env.NORVANE_WEB}/js/login.js`);
  await refreshLogin();
  await settle(20);
  assert.equal(box(), null);
});
