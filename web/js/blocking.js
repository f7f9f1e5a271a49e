// What the blocker reports: its settings snapshot, the website filter's
// state ("on", "pending" while the system asks for approval, "off") and
// whether this desktop lets apps be blocked ("apps": "on", "unsupported",
// "extensionMissing", "extensionDisabled", "restartNeeded").
import { ScreenTime } from "./native.js";

export const blocking = { snapshot: null, sites: "off", available: false, apps: "on" };
const listeners = new Set();
export const onBlockingChange = (listener) => listeners.add(listener);
const changed = () => { for (const l of listeners) l(); };

// Keeps a snapshot answer; a cancelled picker leaves the last one.
const takeApps = (answer) => { if (answer && typeof answer.apps === "string") blocking.apps = answer.apps; };

export function take(answer) {
  if (answer && !answer.cancelled && "sessionOn" in answer) { blocking.snapshot = answer; takeApps(answer); }
  changed();
  return answer;
}

export async function refreshBlocking() {
  const [status, snapshot] = await Promise.all([ScreenTime.status().catch(() => null), ScreenTime.state().catch(() => null)]);
  if (status) { Object.assign(blocking, { sites: status.sites, available: !!status.available }); takeApps(status); }
  take(snapshot);
}

export const call = (method, options) => ScreenTime[method](options).then(take, () => null);

export async function authorizeSites() {
  const answer = await ScreenTime.authorizeSites().catch(() => null);
  if (answer && answer.sites) blocking.sites = answer.sites;
  changed();
}

export async function listen() {
  await ScreenTime.addListener("sites", (event) => {
    if (event && event.sites) blocking.sites = event.sites;
    changed();
  });
  await ScreenTime.addListener("apps", (event) => { takeApps(event); changed(); });
  await refreshBlocking();
}
