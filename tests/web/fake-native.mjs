// A stand-in for the injected bridge script: plugin headers for the four
// plugins, and a nativePromise that records each call and answers from a table.
export const calls = [];
export const answers = {};
// The page's event listeners by "Plugin.event"; `emit` plays a native event.
const listeners = new Map();
export function emit(id, data) {
  for (const callback of listeners.get(id) || []) callback(data);
}
const plugin = (name, methods) => ({ name, methods: [...methods, "addListener", "removeListener"].map((m) => ({ name: m, rtype: m === "addListener" ? "callback" : "promise" })) });

export function install(storage = {}) {
  globalThis.window = globalThis;
  globalThis.localStorage = {
    getItem: (k) => (k in storage ? storage[k] : null),
    setItem: (k, v) => { storage[k] = String(v); },
  };
  globalThis.document = { hidden: false };
  globalThis.Audio = class { play() { return Promise.resolve(); } };
  globalThis.window.Capacitor = {
    PluginHeaders: [
      plugin("Window", ["setChrome", "setMenus", "getStartAtLogin", "setStartAtLogin"]),
      plugin("LiveActivity", ["sync", "takeCommands"]),
      plugin("ScreenTime", ["status", "state", "setSession", "setDays", "pickGroup", "setHabitGroups", "deleteGroup"]),
      plugin("LocalNotifications", ["schedule", "cancel", "checkPermissions", "registerActionTypes"]),
    ],
    nativePromise: (pluginId, methodName, options) => {
      calls.push({ pluginId, methodName, options: JSON.parse(JSON.stringify(options || {})) });
      const answer = answers[`${pluginId}.${methodName}`];
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer ?? null);
    },
    nativeCallback: (pluginId, methodName, options, callback) => {
      if (methodName === "addListener") {
        const id = `${pluginId}.${options && options.eventName}`;
        listeners.set(id, [...(listeners.get(id) || []), callback]);
      }
      return "1";
    },
  };
  return storage;
}

export const lastCall = (id) => [...calls].reverse().find((c) => `${c.pluginId}.${c.methodName}` === id);
