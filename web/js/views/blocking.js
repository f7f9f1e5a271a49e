// Blocking settings: apps during focus sessions, websites during focus
// sessions, and the website filter's state with what the user can do about it.
import { h, plural, section, toggle } from "../ui.js";
import { authorizeSites, blocking, call } from "../blocking.js";
import { data, save } from "../store.js";
import * as friction from "../friction.js";

// Switching blocking off (or opening the list up) during a locked session
// waits through the lock's countdown first.
const guarded = (key, label, method, options) => friction.guard(key, label, () => call(method, options));

function lockSection() {
  const s = data.settings;
  return section("Locked sessions",
    toggle("Lock focus sessions", s.lock, (on) => {
      if (!on) return friction.guard("unlock", "turn the lock off", () => { s.lock = false; save(); });
      s.lock = true; save();
    }, "While a session runs, stopping it early or switching blocking off waits through a countdown first."),
    h("label", { class: "row", for: "lock-seconds" }, h("span", {}, "Countdown"),
      h("span", { class: "with-unit" }, h("input", { id: "lock-seconds", type: "number", min: "5", max: "600", value: String(s.lockSeconds),
        disabled: friction.locked(),
        onchange: (e) => { s.lockSeconds = Math.min(600, Math.max(5, Math.round(+e.target.value || 30))); save(); } }), h("span", {}, "seconds"))),
    friction.panel("unlock"));
}

export const title = () => "Blocking";

const FILTER = {
  on: ["on", "The website filter is on.", null],
  pending: ["waiting", "Waiting for your approval. Confirm the administrator prompt to install the website filter.", "Ask again…"],
  off: ["off", "The website filter is off. Websites can only be blocked once it is installed.", "Turn on the website filter…"],
};

// When this desktop cannot cover apps, or needs one more step first: said
// plainly where app blocking is switched on.
const APPS = {
  unsupported: ["unavailable", "Apps cannot be blocked on this desktop. Websites can still be blocked."],
  extensionMissing: ["needs setup", "To block apps, install the Norvane extension for this desktop (it comes with Norvane's package), then log out and back in."],
  extensionDisabled: ["needs setup", "To block apps, turn on the Norvane extension in Extensions."],
  restartNeeded: ["needs setup", "Log out and back in once to finish setting up app blocking."],
};

function appsReach() {
  const reach = APPS[blocking.apps];
  if (!reach) return null;
  return h("div", { class: "row filter", role: "status", id: "apps-reach" },
    h("span", { class: "state " + (blocking.apps === "unsupported" ? "off" : "waiting") }, reach[0]), h("span", {}, reach[1]));
}

export function render() {
  const s = blocking.snapshot;
  if (!s) return h("div", {}, h("header", { class: "page-head" }, h("h1", {}, "Blocking")),
    h("p", { class: "card hint" }, blocking.available ? "Loading…" : "Blocking needs the Norvane application."), lockSection());
  const [badge, text, action] = FILTER[blocking.sites] || FILTER.off;
  const listName = s.siteMode === "whitelist" ? "whitelist" : "blacklist";
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Blocking"),
      h("p", { class: "sub" }, "What stays out of reach while a focus session runs.")),
    section("Apps",
      appsReach(),
      toggle("Block apps during focus sessions", s.sessionOn, (on) => (on ? call("setSessionOn", { on })
        : guarded("apps", "stop blocking apps", "setSessionOn", { on })),
        "Every app but the ones you always allow is covered while you focus."),
      h("div", { class: "row" }, h("span", {}, "Always allowed: ", plural(s.allowed.apps, "app")),
        h("button", { onclick: () => call("pickAllowed") }, "Choose apps…")),
      friction.panel("apps")),
    section("Websites",
      h("div", { class: "row filter", role: "status" },
        h("span", { class: "state " + badge }, badge), h("span", {}, text),
        action ? h("button", { onclick: authorizeSites }, action) : null),
      toggle("Block websites during focus sessions", s.sitesOn, (on) => (on ? call("setSitesOn", { on })
        : guarded("sites", "stop blocking websites", "setSitesOn", { on }))),
      friction.panel("sites"),
      h("fieldset", { class: "mode" }, h("legend", {}, "Which websites"),
        [["blacklist", "Block the sites on my list", s.blacklist], ["whitelist", "Allow only the sites on my list", s.whitelist]]
          .map(([mode, label, count]) => h("div", { class: "row" },
            h("label", {}, h("input", { type: "radio", name: "mode", value: mode, checked: s.siteMode === mode,
              onchange: () => call("setSiteMode", { mode }) }), ` ${label} (${plural(count, "site")})`),
            h("button", { "aria-label": `Edit the ${mode === "whitelist" ? "allowed" : "blocked"} sites`,
              onclick: () => call("pickSites", { list: mode }) }, "Edit sites…")))),
      h("p", { class: "hint" }, `The ${listName} applies during focus sessions.`)),
    s.groups.length ? section("Blocked until a habit is done",
      h("ul", { class: "list" }, s.groups.map((g) => h("li", {}, h("span", { class: "name" }, g.name),
        h("span", { class: "hint" }, `${plural(g.apps, "app")}, ${plural(g.sites, "site")}`))))) : null,
    lockSection());
}
