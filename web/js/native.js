// The native plugins as the page uses them, through Capacitor's own client.
// Opened outside Norvane (a plain browser) the plugins are missing: every call
// then resolves with nothing, so the page still works as a local habit list.
import { Capacitor, registerPlugin } from "../vendor/capacitor-core.js";

const headers = () => (window.Capacitor && window.Capacitor.PluginHeaders) || [];
export const hasPlugin = (name) => headers().some((h) => h.name === name);

function wrap(name) {
  const plugin = registerPlugin(name);
  return new Proxy({}, {
    get(_, method) {
      if (method === "addListener") {
        return (eventName, callback) =>
          hasPlugin(name) ? plugin.addListener(eventName, callback) : Promise.resolve({ remove: async () => {} });
      }
      return async (options) => {
        if (!hasPlugin(name)) return null;
        try {
          return await plugin[method](options);
        } catch (error) {
          console.error(`${name}.${String(method)}:`, error);
          throw error;
        }
      };
    },
  });
}

export const Window = wrap("Window");
export const ScreenTime = wrap("ScreenTime");
export const LiveActivity = wrap("LiveActivity");
export const LocalNotifications = wrap("LocalNotifications");
export const platform = () => Capacitor.getPlatform();
