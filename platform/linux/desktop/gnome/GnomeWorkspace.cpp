/*
 * Tells which application is in front or running, and hides or activates applications, by asking
 * the extension in the Shell about windows and naming the application behind each. Focus signals
 * go through focusChanged() to applicationOf() and on to the observer; direct questions fetch the
 * windows afresh and use the same naming. Names are cached by window id and dropped when the
 * window leaves, the Shell changes or the installed applications change. Alongside this,
 * updateReach() follows whether the extension can be used at all and reports each change.
 */
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace norvane {
namespace {

const char* reachName(DesktopReach reach) {
    switch (reach) {
    case DesktopReach::tracked: return "tracked";
    case DesktopReach::unsupported: return "unsupported";
    case DesktopReach::extensionMissing: return "the extension is not installed";
    case DesktopReach::extensionDisabled: return "the extension is switched off";
    case DesktopReach::restartNeeded: return "the extension loads at the next log-in";
    }
    return "";
}

}  // namespace

// `value` must have the type (tsub). The app id is borrowed from it and copied into the result, so
// the window may outlive the value. `regular` is read into a gboolean because GVariant writes a
// whole int there, more than a bool holds.
ShellWindow shellWindowFrom(GVariant* value) {
    ShellWindow window;
    guint64 id = 0;
    const char* appId = nullptr;
    guint32 pid = 0;
    gboolean regular = FALSE;
    g_variant_get(value, "(t&sub)", &id, &appId, &pid, &regular);
    window.id = id;
    window.appId = appId ? appId : "";
    window.processId = static_cast<pid_t>(pid);
    window.regular = regular;
    return window;
}

GnomeWorkspace::GnomeWorkspace(std::shared_ptr<GnomeShellBus> bus, LogSink& log,
                               std::optional<GnomeExtensionFiles> files, Entries entries, ProcessFacts processFactsOf)
    : bus(std::move(bus)),
      log(log, "com.wrenfield.app", "blocking"),
      files(std::move(files)),
      entries(std::move(entries)),
      processFactsOf(processFactsOf) {
    token = this->bus->listen([this](const std::string& name, GVariant* parameters) { signal(name, parameters); },
                              [this] { shellChanged(); });
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // g_settings_new() ends the program when a schema is not installed, so it is looked up first.
    // Without it `shellSettings` stays null and readReach() skips the questions that need it.
    if (GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr) {
        g_settings_schema_unref(schema);
        shellSettings = g_settings_new("org.gnome.shell");
        // Connected without a key name, so a change of any key in the schema leads here;
        // updateReach() stays quiet when the answer is the same.
        g_signal_connect(shellSettings, "changed", G_CALLBACK(+[](GSettings*, const char*, gpointer self) {
                             static_cast<GnomeWorkspace*>(self)->updateReach();
                         }), this);
    }
    // The Shell's word that an extension was enabled, disabled or failed:
    // only a cue to ask our extension again, so any sender may give it.
    extensionSignal = g_dbus_connection_signal_subscribe(
        this->bus->connection(), GnomeShellBus::shellName, "org.gnome.Shell.Extensions", "ExtensionStateChanged",
        "/org/gnome/Shell", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
            static_cast<GnomeWorkspace*>(self)->updateReach();
        },
        this, nullptr);
    // Read last, when the files and settings it consults are in place. The first state is only
    // logged; onReachChange hears of later changes.
    currentReach = readReach();
    if (currentReach != DesktopReach::tracked)
        this->log.notice(std::string("GNOME Shell: ") + reachName(currentReach) + ": nothing is shielded");
}

// All three sources call back with a plain pointer to this object, so each is cut off here. The
// settings handler is disconnected before the reference is dropped, as something else could still
// hold the settings object.
GnomeWorkspace::~GnomeWorkspace() {
    bus->stopListening(token);
    g_dbus_connection_signal_unsubscribe(bus->connection(), extensionSignal);
    if (shellSettings) {
        g_signal_handlers_disconnect_by_data(shellSettings, this);
        g_object_unref(shellSettings);
    }
}

// Entries given by the caller win. Otherwise the installed ones are opened at the first need and
// kept, so that a workspace that never names a window does not pay for them.
const DesktopEntries& GnomeWorkspace::desktopEntries() const {
    if (entries) return entries();
    if (!installed) {
        installed = InstalledDesktopEntries::forXdgFolders();
        // An application installed since is named by its entry from now on.
        installed->onChange = [this] { names.clear(); };
    }
    return installed->current();
}

// The order of the questions matters. An extension that answers is working, whatever the files or
// settings say; only after that do the missing copy, the global switch and the list of enabled
// extensions explain the silence.
DesktopReach GnomeWorkspace::readReach() const {
    if (bus->extensionAnswers(interfaceVersion)) {
        // A running Shell keeps the code it has loaded, so after a rewrite the answer comes from
        // the old copy. The owner's unique name tells the two apart: rewritten under ":1.20", the
        // state is restartNeeded while ":1.20" owns the name and tracked once ":1.57" answers.
        const bool staleCopy = !rewrittenUnder.empty() && rewrittenUnder == bus->shellOwner();
        return staleCopy ? DesktopReach::restartNeeded : DesktopReach::tracked;
    }
    if (files && !files->installedVersion()) return DesktopReach::extensionMissing;
    if (shellSettings) {
        if (g_settings_get_boolean(shellSettings, "disable-user-extensions")) return DesktopReach::extensionDisabled;
        gchar** enabled = g_settings_get_strv(shellSettings, "enabled-extensions");
        const bool listed = g_strv_contains(enabled, GnomeExtensionFiles::uuid);
        g_strfreev(enabled);
        if (!listed) return DesktopReach::extensionDisabled;
    }
    // Nothing found above explains the silence, so the Shell is taken not to have loaded the
    // extension yet.
    return DesktopReach::restartNeeded;
}

void GnomeWorkspace::extensionRewritten() {
    rewrittenUnder = bus->shellOwner();
    updateReach();
}

void GnomeWorkspace::updateReach() {
    const auto now = readReach();
    if (now == currentReach) return;
    // Stored before the callback, so that code asking from inside it gets the new state.
    currentReach = now;
    log.notice(std::string("GNOME Shell: ") + reachName(now));
    if (onReachChange) onReachChange();
}

void GnomeWorkspace::shellChanged() {
    // A new Shell has new window ids, and maybe another extension state.
    names.clear();
    // Forgotten because a new Shell may give the same number to another window, which would then
    // pass for the one already reported.
    lastWindow = 0;
    if (!bus->shellOwner().empty()) log.notice("GNOME Shell (re)started: following its windows again");
    updateReach();
    if (currentReach != DesktopReach::tracked) return;
    // A window may have had the focus before we began to listen, and no signal would come for it,
    // so it is asked for once.
    auto reply = bus->call("FocusedWindow", nullptr, "((tsub))");
    if (!reply) return;
    GVariantPtr focused(g_variant_get_child_value(reply.get(), 0));
    focusChanged(shellWindowFrom(focused.get()));
}

void GnomeWorkspace::signal(const std::string& name, GVariant* parameters) {
    if (name == "Started") {
        shellChanged();
    } else if (name == "FocusChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("((tsub))"))) {
        GVariantPtr window(g_variant_get_child_value(parameters, 0));
        focusChanged(shellWindowFrom(window.get()));
    } else if (name == "WindowsChanged") {
        // Windows that left take their names along.
        std::set<uint64_t> present;
        // When the call fails the list is empty and all names go. That costs only time, since
        // applicationOf() names a window again when it is next needed.
        for (const auto& window : windows()) present.insert(window.id);
        std::erase_if(names, [&](const auto& entry) { return !present.contains(entry.first); });
    }
}

// Reports a window once for each time it gains the focus. An id of 0 means that no window has it,
// and clearing `lastWindow` makes a return count: the ids 7, 7, 0, 7 give two reports.
void GnomeWorkspace::focusChanged(const ShellWindow& window) {
    if (window.id == 0) {
        lastWindow = 0;
        return;
    }
    // Every other window counts, also one of the same application.
    if (window.id == lastWindow) return;
    // Set before naming, so a window without a name is not tried again on each repeated signal.
    lastWindow = window.id;
    const auto app = applicationOf(window);
    if (app && observer) observer(*app);
}

// Names the window's application, from the cache where possible. A failed naming is cached too, so
// an unknown window is not looked up each time; it gets another try when its app id or process
// changes or the cache is cleared.
std::optional<RunningApplication> GnomeWorkspace::applicationOf(const ShellWindow& window) const {
    auto known = names.find(window.id);
    // A window keeps its name while its claim and its process stay the same.
    if (known == names.end() || known->second.appId != window.appId || known->second.processId != window.processId) {
        ++namingCount;
        // An empty app id is passed on as no claim at all, so that it is not taken for an
        // identifier.
        const ToplevelFacts facts{.appId = window.appId.empty() ? std::nullopt : std::optional(window.appId),
                                  .processId = window.processId,
                                  .ownWindow = window.processId > 0 && window.processId == ::getpid()};
        known = names.insert_or_assign(window.id,
                                       Named{window.appId, window.processId,
                                             toplevelName(facts, desktopEntries(), processFactsOf)}).first;
    }
    const auto& name = known->second.name;
    if (!name) return std::nullopt;
    return RunningApplication{name->identifier, name->name, window.regular, window.processId};
}

// Asks the Shell anew on each call and waits for the answer. The result is empty both when there
// are no windows and when there is no reply.
std::vector<ShellWindow> GnomeWorkspace::windows() const {
    std::vector<ShellWindow> out;
    auto reply = bus->call("Windows", nullptr, "(a(tsub))");
    if (!reply) return out;
    GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        GVariantPtr item(g_variant_get_child_value(list.get(), i));
        out.push_back(shellWindowFrom(item.get()));
    }
    return out;
}

// When either side has a process id, both the process and the identifier must agree, so two
// instances of one program stay apart. Without process ids the identifier decides alone, and two
// applications that both lack one are not the same.
bool GnomeWorkspace::sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processId || b.processId) return a.processId == b.processId && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

// Asks the Shell rather than trusting `lastWindow`, which hide() and focus losses clear, and
// leaves that value as it is.
std::optional<RunningApplication> GnomeWorkspace::frontmostApplication() const {
    auto reply = bus->call("FocusedWindow", nullptr, "((tsub))");
    if (!reply) return std::nullopt;
    GVariantPtr focused(g_variant_get_child_value(reply.get(), 0));
    const auto window = shellWindowFrom(focused.get());
    if (window.id == 0) return std::nullopt;
    return applicationOf(window);
}

std::vector<RunningApplication> GnomeWorkspace::runningApplications(const std::string& bundleIdentifier) const {
    std::vector<RunningApplication> out;  // the windows come oldest first
    for (const auto& window : windows()) {
        auto app = applicationOf(window);
        if (!app || app->bundleIdentifier != bundleIdentifier) continue;
        const auto same = std::find_if(out.begin(), out.end(),
                                       [&](const RunningApplication& a) { return sameApplication(a, *app); });
        // One entry for each application, regular as soon as one of its windows is. Three matching
        // windows from processes 410, 410 and 522 give two entries, in the order of their oldest
        // windows.
        if (same == out.end()) out.push_back(*app);
        else same->regular = same->regular || app->regular;
    }
    return out;
}

// Minimizes each window of the application. The requests are sent without waiting, so true means
// that windows were found and asked for, not that they are already down.
bool GnomeWorkspace::hide(const RunningApplication& application) {
    bool any = false;
    for (const auto& window : windows()) {
        const auto app = applicationOf(window);
        if (!app || !sameApplication(*app, application)) continue;
        // Once hidden, its next activation is news.
        if (window.id == lastWindow) lastWindow = 0;
        bus->send("Minimize", g_variant_new("(t)", static_cast<guint64>(window.id)));
        any = true;
    }
    return any;  // an application that is gone has no window left to hide
}

void GnomeWorkspace::activate(const RunningApplication& application) {
    // Kept in a variable because the search returns an iterator into it. The list comes oldest
    // first, so searching from the back finds the newest window and stops there.
    const auto all = windows();
    // The application's newest window.
    const auto newest = std::find_if(all.rbegin(), all.rend(), [&](const ShellWindow& window) {
        const auto app = applicationOf(window);
        return app && sameApplication(*app, application);
    });
    if (newest == all.rend()) return;
    bus->send("Activate", g_variant_new("(t)", static_cast<guint64>(newest->id)));
}

// Replaces the previous observer. An empty function ends the reports, since focusChanged() tests
// it before calling.
void GnomeWorkspace::setActivationObserver(std::function<void(const RunningApplication&)> onActivate) {
    observer = std::move(onActivate);
}

}  // namespace norvane
