#include "platform/linux/desktop/kwin/KWinWorkspace.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/desktop/InstalledDesktopEntries.h"
#include "platform/linux/desktop/WindowIdentity.h"
#include "platform/linux/desktop/x11/X11ClientProcesses.h"
#include "platform/linux/desktop/x11/X11Replies.h"
#include "platform/linux/shell/BundlePaths.h"

namespace norvane {
namespace {

// Whether a shield panel of this process is on screen and takes keys (the
// main screen's): the panels are GTK windows of that title.
bool gtkShieldUp() {
    GList* all = gtk_window_list_toplevels();
    bool up = false;
    for (GList* item = all; item && !up; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* title = gtk_window_get_title(window);
        up = title && std::strcmp(title, "Norvane shield") == 0 && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
             gtk_window_get_accept_focus(window);
    }
    g_list_free(all);
    return up;
}

// The X server's word on an XWayland window's process, on a connection
// opened the first time an XWayland window needs it (opening it earlier
// would start XWayland where KWin starts it on demand).
class XWaylandProcesses {
public:
    ~XWaylandProcesses() {
        processes.reset();
        if (connection) xcb_disconnect(connection);
    }
    pid_t of(uint32_t window) {
        if (!tried) {
            tried = true;
            connection = x11::connectDefaultScreen().connection;
            if (connection) processes = std::make_unique<X11ClientProcesses>(connection);
        }
        if (connection && xcb_connection_has_error(connection)) {
            // XWayland went with KWin; the next one may be there now.
            processes.reset();
            xcb_disconnect(connection);
            connection = nullptr;
            tried = false;
            return of(window);
        }
        if (!processes) return 0;
        return processes->pidOf(window);
    }

private:
    bool tried = false;
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<X11ClientProcesses> processes;
};

}  // namespace

std::filesystem::path KWinWorkspace::defaultScript() { return resourcesFolder() / "kwin" / "norvane-kwin.js"; }

std::unique_ptr<KWinWorkspace> KWinWorkspace::connect(LogSink& log, std::filesystem::path script,
                                                      const std::string& busAddress, KWinScriptOptions options) {
    auto installed = std::make_shared<std::unique_ptr<InstalledDesktopEntries>>();
    auto xwayland = std::make_shared<XWaylandProcesses>();
    Sources sources;
    sources.x11ProcessOf = [xwayland](uint32_t window) { return xwayland->of(window); };
    sources.shieldUp = gtkShieldUp;
    sources.ownProcess = getpid();
    auto workspace = connect(log, std::move(sources), std::move(script), busAddress, std::move(options));
    if (!workspace) return nullptr;
    KWinWorkspace* self = workspace.get();
    self->sources.entries = [installed, self]() -> const DesktopEntries& {
        if (!*installed) {
            *installed = InstalledDesktopEntries::forXdgFolders();
            // An application installed since is named by its entry from now on.
            (*installed)->onChange = [self] { self->forgetNames(); };
        }
        return (*installed)->current();
    };
    return workspace;
}

std::unique_ptr<KWinWorkspace> KWinWorkspace::connect(LogSink& log, Sources sources, std::filesystem::path script,
                                                      const std::string& busAddress, KWinScriptOptions options) {
    std::unique_ptr<KWinWorkspace> workspace(new KWinWorkspace(log, std::move(sources)));
    KWinWorkspace* self = workspace.get();
    KWinScriptLink::Events events;
    events.scriptStarted = [self] { self->scriptStarted(); };
    events.window = [self](const KWinWindowReport& report) { self->windowReported(report); };
    events.gone = [self](const std::string& id) { self->windowGone(id); };
    events.active = [self](const std::string& id) { self->activeChanged(id); };
    events.kwinGone = [self] { self->scriptStarted(); };
    self->link = KWinScriptLink::open(std::move(script), std::move(events), log, busAddress, std::move(options));
    if (!self->link) return nullptr;
    return workspace;
}

KWinWorkspace::KWinWorkspace(LogSink& log, Sources sources)
    : log(log, "com.wrenfield.app", "blocking"), sources(std::move(sources)) {}

KWinWorkspace::~KWinWorkspace() {
    if (keyboardIdle) g_source_remove(keyboardIdle);
    link.reset();
}

bool KWinWorkspace::sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processId || b.processId) return a.processId == b.processId && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

bool KWinWorkspace::wasHidden(const RunningApplication& application) const {
    return std::any_of(hiddenApps.begin(), hiddenApps.end(),
                       [&](const RunningApplication& hidden) { return sameApplication(hidden, application); });
}

void KWinWorkspace::forgetNames() {
    for (auto& [id, window] : windows) window.application.reset();
}

const RunningApplication& KWinWorkspace::applicationOf(const Window& window) const {
    if (window.application) return *window.application;
    const auto& report = window.report;
    ToplevelFacts facts;
    // KWin's desktop file name is the Wayland app id (or the id an X11 client
    // names its launcher by); the resource class is WM_CLASS or the app id.
    if (!report.desktopFileName.empty()) facts.appId = report.desktopFileName;
    else if (!report.resourceClass.empty()) facts.appId = report.resourceClass;
    else if (!report.resourceName.empty()) facts.appId = report.resourceName;
    facts.processId = report.x11Window ? (sources.x11ProcessOf ? sources.x11ProcessOf(report.x11Window) : 0)
                                       : report.processId;
    facts.ownWindow = facts.processId > 0 && facts.processId == sources.ownProcess;
    RunningApplication app;
    app.processId = facts.processId;
    app.regular = report.normal && !report.skipTaskbar;
    static const DesktopEntries none{std::vector<std::string>{}};
    const DesktopEntries& entries = sources.entries ? sources.entries() : none;
    if (auto name = toplevelName(facts, entries, sources.processFactsOf)) {
        app.bundleIdentifier = std::move(name->identifier);
        app.localizedName = std::move(name->name);
    }
    ++named;
    window.application = std::move(app);
    return *window.application;
}

RunningApplication KWinWorkspace::withRegular(const RunningApplication& application) const {
    RunningApplication app = application;
    // Regular when any of its windows is one the user works in.
    for (const auto& [id, window] : windows) {
        if (app.regular) break;
        const auto& other = applicationOf(window);
        app.regular = other.regular && sameApplication(other, application);
    }
    return app;
}

bool KWinWorkspace::ours(const Window& window) const {
    if (window.report.x11Window) return false;  // our windows are Wayland surfaces
    return window.report.processId > 0 && window.report.processId == sources.ownProcess;
}

bool KWinWorkspace::shieldPanel(const Window& window) const {
    // KWin counts a layer-shell surface among the normal windows; it has no
    // title of its own (a GTK window of ours always has one), or the shield's.
    return ours(window) && (window.report.caption.empty() || window.report.caption == "Norvane shield");
}

std::optional<RunningApplication> KWinWorkspace::frontmostApplication() const {
    const auto found = windows.find(activeId);
    if (found == windows.end()) return std::nullopt;
    return withRegular(applicationOf(found->second));
}

std::vector<RunningApplication> KWinWorkspace::runningApplications(const std::string& bundleIdentifier) const {
    std::vector<const Window*> ordered;
    for (const auto& [id, window] : windows) ordered.push_back(&window);
    std::sort(ordered.begin(), ordered.end(), [](const Window* a, const Window* b) { return a->added < b->added; });
    std::vector<RunningApplication> out;
    for (const Window* window : ordered) {
        const auto& app = applicationOf(*window);
        if (app.bundleIdentifier != bundleIdentifier) continue;
        if (std::any_of(out.begin(), out.end(), [&](const RunningApplication& a) { return sameApplication(a, app); }))
            continue;
        out.push_back(withRegular(app));
    }
    return out;
}

bool KWinWorkspace::hide(const RunningApplication& application) {
    if (!link->kwinPresent()) return false;
    bool any = false;
    for (const auto& [id, window] : windows) {
        if (!sameApplication(applicationOf(window), application)) continue;
        // Once hidden, its next activation is news even if nothing else came
        // to the front in between.
        if (id == lastReported) lastReported.clear();
        link->request("minimize", id);
        any = true;
    }
    if (any && !wasHidden(application)) hiddenApps.push_back(application);
    return any;  // an application that is gone has no window left to hide
}

void KWinWorkspace::activate(const RunningApplication& application) {
    std::erase_if(hiddenApps, [&](const RunningApplication& hidden) { return sameApplication(hidden, application); });
    const Window* best = nullptr;
    for (const auto& [id, window] : windows) {
        if (!sameApplication(applicationOf(window), application)) continue;
        const auto rank = [](const Window* w) { return std::pair(w->activated, w->added); };
        if (!best || rank(&window) > rank(best)) best = &window;
    }
    if (best) link->request("activate", best->report.id);
}

void KWinWorkspace::setActivationObserver(std::function<void(const RunningApplication&)> onActivate) {
    observer = std::move(onActivate);
}

void KWinWorkspace::tell(const RunningApplication& application) const {
    if (observer) observer(withRegular(application));
}

void KWinWorkspace::scriptStarted() {
    // A fresh script (or none, KWin having gone) reports every window again.
    windows.clear();
    activeId.clear();
    lastReported.clear();
    hiddenApps.clear();
}

void KWinWorkspace::windowReported(const KWinWindowReport& report) {
    auto found = windows.find(report.id);
    if (found == windows.end()) {
        Window window{report, ++clock, 0, std::nullopt};
        auto& added = windows.emplace(report.id, std::move(window)).first->second;
        // KWin tells of a new window's activation before the window itself.
        if (report.id == activeId) return activeChanged(report.id);
        if (ours(added) || report.minimized) {
            // The shield's own window arriving while another is active.
            if (shieldPanel(added)) giveShieldTheKeyboard();
            return;
        }
        // A window that comes to an application we hid is told of even
        // though it is not active (the shield may cover it).
        const auto& app = applicationOf(added);
        if (wasHidden(app)) tell(app);
        return;
    }
    Window& window = found->second;
    const auto before = window.report;
    window.report = report;
    const bool renamed = before.resourceClass != report.resourceClass ||
                         before.resourceName != report.resourceName ||
                         before.desktopFileName != report.desktopFileName || before.processId != report.processId ||
                         before.x11Window != report.x11Window;
    if (renamed) window.application.reset();
    // Shown again by an application we hid, on its own.
    if (before.minimized && !report.minimized && !ours(window)) {
        const auto& app = applicationOf(window);
        if (wasHidden(app)) tell(app);
    }
}

void KWinWorkspace::windowGone(const std::string& id) {
    windows.erase(id);
    if (activeId == id) activeId.clear();
    if (lastReported == id) lastReported.clear();
    // An application with no window left is no longer hidden by us.
    std::erase_if(hiddenApps, [&](const RunningApplication& hidden) {
        return std::none_of(windows.begin(), windows.end(), [&](const auto& entry) {
            return sameApplication(applicationOf(entry.second), hidden);
        });
    });
}

void KWinWorkspace::activeChanged(const std::string& id) {
    activeId = id;
    const auto found = windows.find(id);
    if (found == windows.end()) {
        // Nothing active: the next window to come is news, even the last one.
        lastReported.clear();
        return;
    }
    found->second.activated = ++clock;
    if (id == lastReported) return;
    lastReported = id;
    tell(applicationOf(found->second));
    if (!shieldPanel(found->second)) giveShieldTheKeyboard();
}

void KWinWorkspace::giveShieldTheKeyboard() {
    // After the blocker has decided (and GTK has mapped or taken down its
    // panels), so that only a shield still up is given the keyboard.
    if (keyboardIdle || !sources.shieldUp) return;
    keyboardIdle = g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = static_cast<KWinWorkspace*>(data);
        self->keyboardIdle = 0;
        const auto active = self->windows.find(self->activeId);
        if (active != self->windows.end() && self->shieldPanel(active->second)) return G_SOURCE_REMOVE;
        if (!self->sources.shieldUp()) return G_SOURCE_REMOVE;
        // KWin gives the keyboard only to the panel that takes it.
        for (const auto& [id, window] : self->windows) {
            if (self->shieldPanel(window)) self->link->request("keyboard", id);
        }
        return G_SOURCE_REMOVE;
    }, this);
}

}  // namespace norvane
