// Export and import: all of the page's data as a JSON file (re-importable
// without loss), the history as CSV, and an import that either replaces
// everything or changes nothing.
import { h, announce, ask, section } from "../ui.js";
import { data } from "../store.js";
import { LocalNotifications, Window, hasPlugin } from "../native.js";
import { syncReminders } from "../reminders.js";
import { syncDays } from "../days.js";
import { ImportError, applyImport, checkImport, exportCsv, exportJson } from "../dataio.js";
import { dayKey } from "../dates.js";

export const title = () => "Export and Import";
let message = null;   // { kind: "error" | "ok", text }
let shown = null;     // { name, text, saved?, error? }: the last export, also to copy by hand

// The file goes through the web view's download (an <a download>); Norvane
// saves it in the downloads folder and says where ("download" events of the
// Window plugin). The same text is shown to copy into a file by hand.
function download(name, type, text, rerender) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = h("a", { href: url, download: name, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  shown = { name, text, saved: "", error: "" };
  rerender();
  announce(hasPlugin("Window") ? `Saving ${name}…` : `${name}: your browser saves it; it is also shown below to copy`);
}

// Where the last export went, as the native side saved it (under a new
// name when one of that name was there), or why it was not saved.
export function listenDownloads(changed) {
  return Window.addListener("download", (event) => {
    if (!shown || !event) return;
    if (event.path) {
      shown.saved = event.path;
      announce(`Saved as ${event.path}`);
    } else {
      shown.error = `${event.name || shown.name} was not saved: ${event.error || "unknown error"}. Copy the text below into a file instead.`;
      announce(shown.error);
    }
    changed();
  });
}

function exportStatus() {
  if (!shown) return null;
  if (shown.error) return h("p", { id: "export-status", class: "error", role: "alert" }, shown.error);
  if (shown.saved) return h("p", { id: "export-status", role: "status" }, "Saved as ", h("strong", {}, shown.saved));
  return hasPlugin("Window") ? h("p", { id: "export-status", role: "status" }, `Saving ${shown.name}…`) : null;
}

export async function importText(text, rerender) {
  try {
    const doc = checkImport(text);
    const sure = await ask({ title: "Replace all your data?", confirm: "Replace",
      text: `The file holds ${doc.habits.length} habits. They and their history replace what Norvane has now. Export first to keep a copy.` });
    if (!sure) return;
    const old = data.habits.flatMap((habit) => (habit.reminder ? Object.values(habit.reminder.slots || {}) : []));
    applyImport(doc);
    if (old.length) await LocalNotifications.cancel({ notifications: old.map((id) => ({ id })) }).catch(() => {});
    await syncReminders();
    syncDays();
    message = { kind: "ok", text: `Imported ${doc.habits.length} habits.` };
  } catch (error) {
    if (!(error instanceof ImportError)) console.error("import:", error);
    message = { kind: "error", text: error instanceof ImportError ? error.message : `The import failed and changed nothing (${error.message}).` };
  }
  rerender();
  document.getElementById("import-message")?.focus();
}

export function render(navigate, path, rerender) {
  const stamp = dayKey();
  return h("div", {},
    h("header", { class: "page-head" }, h("h1", {}, "Export and import")),
    section("Export",
      h("p", {}, "Everything Norvane keeps on this page: habits, history, points, focus minutes and settings."),
      h("div", { class: "actions" },
        h("button", { id: "export-json", class: "primary", onclick: () => download(`norvane-${stamp}.json`, "application/json", exportJson(), rerender) }, "Export all (JSON)"),
        h("button", { id: "export-csv", onclick: () => download(`norvane-history-${stamp}.csv`, "text/csv", exportCsv(), rerender) }, "Export history (CSV)")),
      h("p", { class: "hint" }, "Files go to your downloads folder, next to any of the same name."),
      exportStatus(),
      shown ? h("label", { class: "field", for: "export-text" },
        h("span", {}, `${shown.name}: the same text, to copy into a file of that name`),
        h("textarea", { id: "export-text", readonly: true, rows: "8", class: "summary", onfocus: (e) => e.target.select() }, shown.text)) : null),
    section("Import",
      h("p", {}, "A JSON export replaces all habits, history and settings at once. A file that is damaged or from a newer Norvane changes nothing."),
      h("label", { class: "field", for: "import-file" }, h("span", {}, "Norvane export"),
        h("input", { id: "import-file", type: "file", accept: ".json,application/json", onchange: async (e) => {
          const file = e.target.files && e.target.files[0];
          if (file) await importText(await file.text(), rerender);
        } })),
      h("form", { class: "paste", onsubmit: (e) => { e.preventDefault(); importText(e.target.elements.paste.value, rerender); } },
        h("label", { class: "field", for: "import-text" }, h("span", {}, "Or paste an export"),
          h("textarea", { id: "import-text", name: "paste", rows: "4", class: "summary", spellcheck: "false" })),
        h("div", { class: "actions" }, h("button", { type: "submit", id: "import-paste" }, "Import pasted text"))),
      message ? h("p", { id: "import-message", class: message.kind, role: message.kind === "error" ? "alert" : "status", tabindex: "-1" }, message.text) : null));
}
