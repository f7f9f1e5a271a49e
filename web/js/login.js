// "Start Norvane at login": the native side keeps the choice in the user's
// own autostart entry and answers what holds now ({"enabled", "chosen",
// "available"}); until the user chooses, it is on once they have a reminder.
import { Window } from "./native.js";

export const login = { available: false, enabled: false, chosen: false, error: "" };
const listeners = new Set();
export const onLoginChange = (listener) => listeners.add(listener);
const changed = () => { for (const l of listeners) l(); };

function take(answer) {
  if (!answer || typeof answer !== "object") return;
  Object.assign(login, { available: !!answer.available, enabled: !!answer.enabled, chosen: !!answer.chosen });
}

export async function refreshLogin() {
  take(await Window.getStartAtLogin().catch(() => null));
  changed();
}

// The switch shows what the native side answers; a refusal leaves the
// setting as it was and says why.
export async function setLogin(enabled) {
  try {
    take(await Window.setStartAtLogin({ enabled }));
    login.error = "";
  } catch (error) {
    login.error = `Could not change starting at login: ${(error && error.message) || error}`;
  }
  changed();
}

// Until the user chooses, the default follows their reminders: ask again
// shortly after a change.
let timer = 0;
export function refreshLoginSoon() {
  if (login.chosen || !login.available) return;
  clearTimeout(timer);
  timer = setTimeout(refreshLogin, 500);
}
