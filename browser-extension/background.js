// Norvane's browser companion: tells Norvane (through its native-messaging
// host) the address of the active tab of the focused window whenever it
// changes or Norvane asks, and sends that tab where Norvane says. Nothing else.
"use strict";
if (typeof importScripts === "function") importScripts("config.js");  // Chromium's service worker

const api = globalThis.browser ?? globalThis.chrome;
const hostName = "com.wrenfield.norvane";
const config = globalThis.norvaneConfig;
const maxAddressLength = 64 * 1024;
const reconnectDelay = 5000;

let port = null;
let lastReport = "";
let reconnectTimer = null;
// Tabs sent somewhere and not yet there: tab id -> address asked for. A
// second request for the same tab and address is passed over.
const underway = new Map();

function connect() {
  if (port) return;
  try {
    port = api.runtime.connectNative(hostName);
  } catch (error) {
    port = null;
    scheduleReconnect();
    return;
  }
  port.onMessage.addListener(heard);
  port.onDisconnect.addListener(() => {
    port = null;
    lastReport = "";
    scheduleReconnect();
  });
  lastReport = "";
  report(true);  // also covers a tab that loaded before this worker listened
}

function scheduleReconnect() {
  if (reconnectTimer) return;
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    connect();
  }, reconnectDelay);
}

function send(message) {
  if (!port) return false;
  try {
    port.postMessage(message);
    return true;
  } catch (error) {
    return false;
  }
}

function addressOf(tab) {
  const address = tab.pendingUrl || tab.url;
  return typeof address === "string" && address.length <= maxAddressLength ? address : null;
}

async function activeTab() {
  const tabs = await api.tabs.query({ active: true, lastFocusedWindow: true });
  return tabs.length > 0 ? tabs[0] : null;
}

// An allow on the product site's address counts only when the companion's own
// blocked page asked for it in that same tab a moment before: any web page can
// send a tab to that address, and Norvane takes it as the user's "Allow".
const allowWindow = 10000;
let allowing = null;  // { tab, site, until }

// The product site's blocked-page address as a URL, when the companion shows
// that page itself and `address` is one; else null.
function ownBlockedPageUrl(address) {
  if (!config.ownBlockedPage || address === null) return null;
  try {
    const url = new URL(address);
    return url.hostname === config.productSiteHost && url.pathname === "/blocked" ? url : null;
  } catch (error) {
    return null;
  }
}

const isAllow = (url) => url.searchParams.getAll("allow").includes("1");

function reportedAddress(tab, address) {
  const url = ownBlockedPageUrl(address);
  if (!url || !isAllow(url)) return address;
  const site = url.searchParams.get("site");
  if (allowing && allowing.tab === tab.id && allowing.site === site && Date.now() < allowing.until) return address;
  url.searchParams.delete("allow");
  return url.href;
}

async function report(always) {
  if (!port) return connect();
  let tab = null;
  try {
    tab = await activeTab();
  } catch (error) {
    tab = null;
  }
  const message = { type: "tab", url: tab ? reportedAddress(tab, addressOf(tab)) : null, tab: tab ? tab.id : null };
  const text = JSON.stringify(message);
  if (!always && text === lastReport) return;
  if (send(message)) lastReport = text;
}

// The blocked page's address on the product site, shown by the companion's
// own page when the product site does not exist.
function shownAddress(address) {
  const url = ownBlockedPageUrl(address);
  if (!url || isAllow(url)) return address;
  return api.runtime.getURL("blocked.html") + url.search;
}

// Only web addresses: whatever reaches this port, a tab is never sent to a
// script, a local file or a browser page.
function isWebAddress(address) {
  try {
    const { protocol } = new URL(address);
    return protocol === "http:" || protocol === "https:";
  } catch (error) {
    return false;
  }
}

async function navigate(message) {
  if (typeof message.url !== "string" || !isWebAddress(message.url)) return;
  let tabId = Number.isInteger(message.tab) ? message.tab : null;
  if (tabId === null) {
    const tab = await activeTab().catch(() => null);
    if (!tab) return;
    tabId = tab.id;
  }
  const target = shownAddress(message.url);
  if (underway.get(tabId) === target) return;
  underway.set(tabId, target);
  setTimeout(() => {
    if (underway.get(tabId) === target) underway.delete(tabId);
  }, 3000);
  try {
    await api.tabs.update(tabId, { url: target });
  } catch (error) {
    underway.delete(tabId);  // the tab is gone
  }
}

function heard(message) {
  if (!message || typeof message !== "object") return;
  if (message.type === "query") report(true);
  else if (message.type === "navigate") navigate(message);
}

api.tabs.onActivated.addListener(() => report(false));
api.tabs.onUpdated.addListener((tabId, change) => {
  if (change.url && underway.get(tabId) === change.url) underway.delete(tabId);
  if (change.url || change.status) report(false);
});
api.windows.onFocusChanged.addListener(() => report(false));
api.runtime.onMessage.addListener((message, sender, answer) => {
  // Only the companion's own pages speak here: its blocked page asks for
  // Norvane, or says that the user chose "Allow" in its tab.
  if (sender.id !== api.runtime.id || !message) return;
  if (message.type === "show") send({ type: "show" });
  if (message.type === "allow" && sender.tab && typeof message.site === "string") {
    allowing = { tab: sender.tab.id, site: message.site, until: Date.now() + allowWindow };
    answer({ ok: true });
  }
});

connect();
