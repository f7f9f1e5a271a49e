/*
 * Turns X server events into reports of the application in front, and requests to hide or activate
 * one into client messages to the root window. readEvents collects a burst of events into flags,
 * then runs the handlers in a fixed order; they query the server afresh, compare the answer with
 * the state kept here and call the observer. A query can leave events queued behind its reply, so
 * it schedules an idle drain. Everything runs on the GLib main context without locks.
 */
#include "platform/linux/desktop/x11/X11Workspace.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/desktop/x11/X11Replies.h"

namespace norvane {
namespace {

using x11::ask;
using x11::cardinals;

constexpr uint32_t iconicState = 3;  // ICCCM WM_CHANGE_STATE
constexpr uint32_t sourcePager = 2;  // EWMH source indication

// A window manager selects substructure redirection on the root, and this mask is what makes the
// server deliver the message to it. The message is only queued: the caller has to flush.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, const xcb_client_message_event_t& message) {
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace

// Filled by position from the names array in the constructor: the fourth name, WM_CHANGE_STATE,
// becomes changeState. A new atom needs the same place in both lists.
struct X11Workspace::Atoms {
    xcb_atom_t activeWindow, clientList, clientListStacking, changeState, supportingWmCheck, netWmState, wmState;
};

std::unique_ptr<X11Workspace> X11Workspace::connect(LogSink& log) {
    const auto screen = x11::connectDefaultScreen();
    if (!screen.connection) return nullptr;
    return std::unique_ptr<X11Workspace>(new X11Workspace(screen.connection, screen.root, log));
}

X11Workspace::X11Workspace(xcb_connection_t* connection, xcb_window_t root, LogSink& log)
    : connection(connection), root(root), atoms(std::make_unique<Atoms>()), log(log, "com.wrenfield.app", "blocking") {
    static const char* const names[] = {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                                        "WM_CHANGE_STATE",    "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE",
                                        "WM_STATE"};
    const auto values = x11::internAtoms(connection, names);
    *atoms = {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
    windows = std::make_unique<X11ClientWindows>(
        connection,
        [this]() -> const DesktopEntries& {
            if (!installed) {
                installed = InstalledDesktopEntries::forXdgFolders();
                // An application installed since is named by its entry from now on.
                installed->onChange = [this] { windows->forgetIdentities(); };
            }
            return installed->current();
        },
        log);

    // Events are selected before the first reads, so a change made while the constructor runs
    // arrives as an event instead of being lost between the two.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // The windows already there are not news.
    for (auto window : windowList(false)) listed.insert(window);
    windowManager = runningWindowManager();
    watch = g_unix_fd_add(xcb_get_file_descriptor(connection), G_IO_IN, +[](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<X11Workspace*>(self)->readEvents(/*queuedOnly=*/false);
        return G_SOURCE_CONTINUE;
    }, this);
    if (!hasWindowManager()) sayOnce("no window manager: the front application is unknown and nothing can be hidden");
}

X11Workspace::~X11Workspace() {
    // The three sources carry a raw pointer to this object, so they go first. The window reader
    // was given the connection and is destroyed while that is still open.
    if (watch) g_source_remove(watch);
    if (noneTimer) g_source_remove(noneTimer);
    if (drainIdle) g_source_remove(drainIdle);
    windows.reset();
    xcb_disconnect(connection);
}

void X11Workspace::sayOnce(const std::string& line) const {
    if (said) return;
    said = true;
    log.error(line);
}

bool X11Workspace::hasWindowManager() const { return windowManager != XCB_WINDOW_NONE; }

xcb_window_t X11Workspace::runningWindowManager() {
    const auto check = cardinals(connection, ask(connection, root, atoms->supportingWmCheck, 1));
    if (check.empty() || check.front() == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
    // A manager that crashed leaves the property behind, naming a window that
    // went with it. Hearing of the window's end tells of the manager's.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The checked form waits for the server's answer. A window that no longer exists gives an
    // error, and the property left behind then counts as no manager.
    auto selected = xcb_change_window_attributes_checked(connection, check.front(), XCB_CW_EVENT_MASK, &mask);
    if (auto error = x11::owned(xcb_request_check(connection, selected))) return XCB_WINDOW_NONE;
    return check.front();
}

xcb_window_t X11Workspace::activeWindow() const {
    const auto values = cardinals(connection, ask(connection, root, atoms->activeWindow, 1));
    drainSoon();
    return values.empty() ? xcb_window_t{XCB_WINDOW_NONE} : values.front();
}

std::vector<xcb_window_t> X11Workspace::windowList(bool stacking) const {
    auto out = cardinals(connection,
                         ask(connection, root, stacking ? atoms->clientListStacking : atoms->clientList, uint32_t{1} << 16));
    drainSoon();
    return out;
}

std::vector<X11Workspace::Client> X11Workspace::clients(const std::vector<xcb_window_t>& list) const {
    auto out = windows->read(list);
    drainSoon();
    return out;
}

// With a process id on either side, both the id and the identifier must match: process 42 and a
// window without a known process differ even under one identifier. With no id on either side the
// identifier decides, and it must be present, so two windows that lack both are not taken for one
// application.
bool X11Workspace::sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processId || b.processId) return a.processId == b.processId && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

bool X11Workspace::wasHidden(const RunningApplication& application) const {
    return std::any_of(hiddenApps.begin(), hiddenApps.end(),
                       [&](const RunningApplication& hidden) { return sameApplication(hidden, application); });
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t window,
                                                              const std::vector<Client>& all) const {
    const auto own = std::find_if(all.begin(), all.end(), [&](const Client& c) { return c.window == window; });
    if (own == all.end()) return std::nullopt;
    RunningApplication app = own->application;
    // The flag is widened from the window to its application: asked about a dock window whose
    // process also has an ordinary window, the answer is regular. This is why callers pass the
    // whole client list and not just the one window.
    app.regular = std::any_of(all.begin(), all.end(), [&](const Client& c) {
        return c.application.regular && sameApplication(c.application, app);
    });
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    const auto active = activeWindow();
    if (active == XCB_WINDOW_NONE) return std::nullopt;
    auto list = windowList(false);
    // The two properties are read one after the other, so the active window may not be in the
    // list. It is added because applicationOf finds only windows that were read.
    if (std::find(list.begin(), list.end(), active) == list.end()) list.push_back(active);
    return applicationOf(active, clients(list));
}

std::vector<RunningApplication> X11Workspace::runningApplications(const std::string& bundleIdentifier) const {
    const auto all = clients(windowList(false));  // in mapping order: the oldest first
    std::vector<RunningApplication> out;
    for (const auto& client : all) {
        if (client.application.bundleIdentifier != bundleIdentifier) continue;
        // Several windows of one application give one entry: windows of processes 10, 10 and 20
        // under the same identifier give two, in the order of their first windows.
        if (std::any_of(out.begin(), out.end(), [&](const RunningApplication& a) {
                return sameApplication(a, client.application);
            }))
            continue;
        if (auto app = applicationOf(client.window, all)) out.push_back(*app);
    }
    return out;
}

bool X11Workspace::hide(const RunningApplication& application) {
    if (!hasWindowManager()) {
        sayOnce("no window manager: the front application is unknown and nothing can be hidden");
        return false;
    }
    bool any = false;
    for (const auto& client : clients(windowList(false))) {
        if (!sameApplication(client.application, application)) continue;
        // Once hidden, its next activation is news even if nothing else came
        // to the front in between (a window manager may refuse the shield
        // the keyboard).
        if (client.window == lastWindow) lastWindow = XCB_WINDOW_NONE;
        // Shown again by the application itself, it is reported again.
        watchState(client.window);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client.window;
        message.type = atoms->changeState;
        message.data.data32[0] = iconicState;
        sendToRoot(connection, root, message);
        any = true;
    }
    xcb_flush(connection);
    // Kept until activate is called or the last window goes. Meanwhile a new or reshown window of
    // the application is reported even when the shield covers it.
    if (any && !wasHidden(application)) hiddenApps.push_back(application);
    return any;  // an application that is gone has no window left to hide
}

void X11Workspace::activate(const RunningApplication& application) {
    std::erase_if(hiddenApps, [&](const RunningApplication& hidden) { return sameApplication(hidden, application); });
    // EWMH lists the stacking order from bottom to top, hence the search from the end.
    const auto all = clients(windowList(true));
    // The application's window highest in the stacking order.
    const auto top = std::find_if(all.rbegin(), all.rend(), [&](const Client& c) {
        return sameApplication(c.application, application);
    });
    if (top == all.rend()) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = top->window;
    message.type = atoms->activeWindow;
    message.data.data32[0] = sourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    sendToRoot(connection, root, message);
    // For a managed window the server passes this request to the window manager, which decides on
    // it.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, top->window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}

void X11Workspace::setActivationObserver(std::function<void(const RunningApplication&)> onActivate) {
    observer = std::move(onActivate);
}

void X11Workspace::readEvents(bool queuedOnly) {
    if (xcb_connection_has_error(connection)) {
        sayOnce("lost the connection to the X server: applications are no longer shielded");
        // A dead connection can leave its descriptor permanently readable, and the main loop would
        // then spin on this source. Zeroing the id keeps the destructor from removing the source a
        // second time.
        if (watch) g_source_remove(watch);
        watch = 0;
        return;
    }
    bool activeChanged = false;
    bool listChanged = false;
    bool managerChanged = false;
    bool managerGone = false;
    std::set<xcb_window_t> stateChanged;
    // The queued form takes what is already in memory and leaves the socket alone; bytes still in
    // the socket wake the descriptor watch by themselves.
    while (auto* event = queuedOnly ? xcb_poll_for_queued_event(connection) : xcb_poll_for_event(connection)) {
        // The mask strips the top bit, which marks events sent by another client. Errors have type
        // 0, match neither branch and are just freed.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->window == root) {
                activeChanged |= property->atom == atoms->activeWindow;
                listChanged |= property->atom == atoms->clientList;
                managerChanged |= property->atom == atoms->supportingWmCheck;
            } else if (property->atom == atoms->netWmState || property->atom == atoms->wmState) {
                stateChanged.insert(property->window);
            }
        } else if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
            managerGone |= reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == windowManager;
        }
        std::free(event);
    }
    // Only the values after the whole burst count.
    if (managerGone || managerChanged) windowManagerChanged();
    if (listChanged) clientListChanged();
    for (auto window : stateChanged) windowStateChanged(window);
    if (activeChanged) activeWindowChanged();
}

void X11Workspace::drainSoon() const {
    // Replies read outside readEvents() may have queued events that the file
    // descriptor no longer announces.
    if (drainIdle) return;
    drainIdle = g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = static_cast<X11Workspace*>(data);
        // Cleared first, because the handlers query again and must be able to schedule another
        // drain. The chain ends when a run finds the queue empty: no handler runs, so nothing is
        // scheduled.
        self->drainIdle = 0;
        self->readEvents(/*queuedOnly=*/true);
        return G_SOURCE_REMOVE;
    }, const_cast<X11Workspace*>(this));
}

void X11Workspace::watchState(xcb_window_t window) {
    // The events are requested once per window. The request is not flushed here; hide and
    // clientListChanged do that after their loops.
    if (!watched.insert(window).second) return;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

void X11Workspace::clientListChanged() {
    const auto list = windowList(false);
    std::vector<xcb_window_t> added;
    for (auto window : list)
        if (!listed.contains(window)) added.push_back(window);
    listed = std::set<xcb_window_t>(list.begin(), list.end());
    // Window ids can be reused. A stale entry would make watchState skip a new window with the
    // same id, and its state changes would go unheard.
    std::erase_if(watched, [&](xcb_window_t window) { return !listed.contains(window); });
    const auto all = clients(list);
    // An application with no window left is forgotten, so a later process that happens to get its
    // id does not count as hidden. This runs before the early return because a list that only
    // shrinks adds nothing.
    std::erase_if(hiddenApps, [&](const RunningApplication& hidden) {
        return std::none_of(all.begin(), all.end(),
                            [&](const Client& c) { return sameApplication(c.application, hidden); });
    });
    if (added.empty()) return;

    const auto active = activeWindow();
    const auto stacking = windowList(true);
    // The index in the bottom-to-top list: in {editor, browser, shield} the editor has 0 and the
    // shield 2, so the shield covers it. A window missing from the list gets the list's size,
    // above all the others. One of ours that is not listed yet therefore counts as covering, while
    // covered() first rules out a missing window of another program.
    const auto height = [&](xcb_window_t window) {
        return std::find(stacking.begin(), stacking.end(), window) - stacking.begin();
    };
    // Under a window of ours that is kept above (the shield), a window is
    // covered; an application that was hidden is told of anyway.
    const auto covered = [&](xcb_window_t window) {
        if (std::find(stacking.begin(), stacking.end(), window) == stacking.end()) return false;
        return std::any_of(all.begin(), all.end(), [&](const Client& c) {
            return c.ours && c.keptAbove && !c.iconified && height(c.window) > height(window);
        });
    };
    for (auto window : added) {
        const auto client = std::find_if(all.begin(), all.end(), [&](const Client& c) { return c.window == window; });
        if (client == all.end() || client->ours || client->iconified) continue;
        // Reported as the front window now: it may have lost the keyboard
        // again before the news of its activation is read.
        if (window == active) {
            report(window);
            continue;
        }
        const bool hidden = wasHidden(client->application);
        if (hidden) watchState(window);
        if (!hidden && covered(window)) continue;
        const auto app = applicationOf(window, all);
        if (app && observer) observer(*app);
    }
    xcb_flush(connection);
}

// Hiding itself changes the watched properties; that news ends at the iconified test, so a report
// needs a window that is showing. The application stays in hiddenApps, so further state changes
// can report it again. The first test drops events still queued for a window that has left the
// list.
void X11Workspace::windowStateChanged(xcb_window_t window) {
    if (!watched.contains(window)) return;
    auto list = windowList(false);
    const auto all = clients(list);
    const auto client = std::find_if(all.begin(), all.end(), [&](const Client& c) { return c.window == window; });
    if (client == all.end() || client->iconified || !wasHidden(client->application)) return;
    if (window == activeWindow()) return;  // reported as the front window
    const auto app = applicationOf(window, all);
    if (app && observer) observer(*app);
}

void X11Workspace::windowManagerChanged() {
    const bool had = hasWindowManager();
    // Every manager sets the property as it starts, possibly to the id its
    // crashed predecessor's window had: a new value is a new manager.
    windowManager = runningWindowManager();
    if (!hasWindowManager()) {
        if (had) log.error("the window manager is gone: the front application is unknown until one starts");
        return;
    }
    said = false;  // a later loss is news again
    log.notice("a window manager started: looking at the front window again");
    // A new manager may have stacked and focused windows its own way.
    lastWindow = XCB_WINDOW_NONE;
    activeWindowChanged();
}

// A None starts a timer instead of acting at once. Window A, None for 20 ms, then A again cancels
// it, and report stays silent because lastWindow is still A. If None lasts past 50 ms, lastWindow
// is cleared and A is reported anew. A second None does not restart a running timer, and the
// callback asks the server again because a newer window's event may still be unread.
void X11Workspace::activeWindowChanged() {
    const auto active = activeWindow();
    if (active != XCB_WINDOW_NONE) {
        if (noneTimer) g_source_remove(noneTimer);
        noneTimer = 0;
        return report(active);
    }
    if (noneTimer) return;
    noneTimer = g_timeout_add(noneSettleMilliseconds, +[](gpointer data) -> gboolean {
        auto* self = static_cast<X11Workspace*>(data);
        self->noneTimer = 0;
        // Nothing in front for a while: the next window to come is new.
        if (self->activeWindow() == XCB_WINDOW_NONE) self->lastWindow = XCB_WINDOW_NONE;
        return G_SOURCE_REMOVE;
    }, this);
}

void X11Workspace::report(xcb_window_t window) {
    // Every other window counts, also one of the same application: the blocker
    // decides again, which costs little and never misses a return to the front.
    if (window == lastWindow) return;
    // Set before the observer runs, because the observer may call hide, which clears lastWindow
    // for a hidden window. Setting it afterwards would undo that, and the window's next activation
    // would go unreported.
    lastWindow = window;
    auto list = windowList(false);
    if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
    const auto app = applicationOf(window, clients(list));
    if (app && observer) observer(*app);
}

}  // namespace norvane
