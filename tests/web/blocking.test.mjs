// The blocking screen says plainly when this desktop cannot block apps, or
// what one step is left, and follows the blocker's "apps" event.
import { test } from "node:test";
import assert from "node:assert/strict";
import { answers, emit } from "./fake-native.mjs";
import { $, openPage, settle } from "./page.mjs";

const snapshot = { sessionOn: true, sitesOn: false, siteMode: "blacklist", blacklist: 0, whitelist: 0,
                   allowed: { apps: 0 }, groups: [] };
answers["ScreenTime.status"] = { available: true, sites: "off", apps: "restartNeeded" };
answers["ScreenTime.state"] = { ...snapshot, apps: "restartNeeded" };
await openPage("/blocking");

const reach = () => $("#apps-reach") && $("#apps-reach").textContent;

test("what start-up reports shows in the Apps section", async () => {
  for (let i = 0; i < 100 && !reach(); i++) await settle(10);
  assert.match(reach(), /Log out and back in once to finish setting up app blocking/);
  assert.ok($("#apps-reach").closest("section").textContent.includes("Block apps during focus sessions"));
});

test("each state of the desktop's reach, as the blocker's event brings it", async () => {
  const cases = [
    ["unsupported", /Apps cannot be blocked on this desktop/],
    ["extensionMissing", /install the Norvane extension/],
    ["extensionDisabled", /turn on the Norvane extension in Extensions/],
    ["restartNeeded", /Log out and back in once/],
    ["on", null],
    ["something new", null],
  ];
  for (const [apps, said] of cases) {
    emit("ScreenTime.apps", { apps });
    await settle(20);
    if (said) assert.match(reach() || "", said, apps);
    else assert.equal(reach(), null, `${apps}: nothing to say`);
  }
});

test("a fresh state answer carries the reach too", async () => {
  const { take } = await import(`${process.env.NORVANE_WEB}/js/blocking.js`);
  take({ ...snapshot, apps: "unsupported" });
  await settle(20);
  assert.match(reach(), /cannot be blocked/);
  take({ cancelled: true, apps: "on" });
  await settle(20);
  assert.match(reach(), /cannot be blocked/, "a cancelled picker's answer changes nothing");
});
