#include "platform/linux/x11/X11Workspace.h"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/WindowIdentity.h"

namespace norvane {
namespace {

constexpr std::string_view ownIdentifier = "com.wrenfield.app";
constexpr uint32_t iconicState = 3;       // ICCCM WM_CHANGE_STATE
constexpr uint32_t sourcePager = 2;        // EWMH source indication

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, uint32_t length = 64) {
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

std::string bytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return {text, static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

struct X11Workspace::Atoms {
    xcb_atom_t activeWindow, clientList, clientListStacking, wmPid, gtkApplicationId, windowType, typeNormal,
        wmState, stateSkipTaskbar, changeState, supportingWmCheck;
};

std::unique_ptr<X11Workspace> X11Workspace::connect(LogSink& log) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && iterator.rem; ++i) xcb_screen_next(&iterator);
    if (!iterator.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Workspace>(new X11Workspace(connection, iterator.data->root, log));
}

X11Workspace::X11Workspace(xcb_connection_t* connection, xcb_window_t root, LogSink& log)
    : connection(connection), root(root), atoms(std::make_unique<Atoms>()), log(log, "com.wrenfield.app", "blocking") {
    const char* names[] = {"_NET_ACTIVE_WINDOW",   "_NET_CLIENT_LIST",         "_NET_CLIENT_LIST_STACKING",
                           "_NET_WM_PID",          "_GTK_APPLICATION_ID",      "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",      "_NET_WM_STATE_SKIP_TASKBAR",
                           "WM_CHANGE_STATE",      "_NET_SUPPORTING_WM_CHECK"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t values[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        auto reply = owned(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        values[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    *atoms = {values[0], values[1], values[2], values[3], values[4], values[5],
              values[6], values[7], values[8], values[9], values[10]};

    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    watch = g_unix_fd_add(xcb_get_file_descriptor(connection), G_IO_IN, +[](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<X11Workspace*>(self)->readEvents(/*queuedOnly=*/false);
        return G_SOURCE_CONTINUE;
    }, this);
    if (!hasWindowManager()) sayOnce("no window manager: the front application is unknown and nothing can be hidden");
}

X11Workspace::~X11Workspace() {
    if (watch) g_source_remove(watch);
    if (noneTimer) g_source_remove(noneTimer);
    if (drainIdle) g_source_remove(drainIdle);
    xcb_disconnect(connection);
}

void X11Workspace::sayOnce(const std::string& line) const {
    if (said) return;
    said = true;
    log.error(line);
}

bool X11Workspace::hasWindowManager() const {
    return !cardinals(connection, ask(connection, root, atoms->supportingWmCheck, 1)).empty();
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

std::vector<X11Workspace::Client> X11Workspace::clients(const std::vector<xcb_window_t>& windows) const {
    // Every request goes out before the first reply is read: one round trip.
    struct Pending {
        xcb_get_property_cookie_t type, state, pid, wmClass, gtkId;
        bool known;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (auto window : windows) {
        Pending p{};
        p.type = ask(connection, window, atoms->windowType, 16);
        p.state = ask(connection, window, atoms->wmState, 32);
        p.known = identities.contains(window);
        if (!p.known) {
            p.pid = ask(connection, window, atoms->wmPid, 1);
            p.wmClass = ask(connection, window, XCB_ATOM_WM_CLASS, 256);
            p.gtkId = ask(connection, window, atoms->gtkApplicationId, 256);
        }
        pending.push_back(p);
    }
    if (!entries && std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.known; }))
        entries = std::make_unique<DesktopEntries>(DesktopEntries::installed());

    std::vector<Client> out;
    out.reserve(windows.size());
    std::map<xcb_window_t, RunningApplication> kept;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto window = windows[i];
        const auto types = cardinals(connection, pending[i].type);
        const auto states = cardinals(connection, pending[i].state);
        if (!pending[i].known) {
            RunningApplication app;
            const auto pid = cardinals(connection, pending[i].pid);
            app.processId = pid.empty() ? 0 : static_cast<int>(pid.front());
            const auto wmClass = bytes(connection, pending[i].wmClass);
            WindowFacts facts;
            const auto split = wmClass.find('\0');
            facts.wmInstance = nonEmpty(wmClass.substr(0, split));
            if (split != std::string::npos) facts.wmClass = nonEmpty(std::string(wmClass.c_str() + split + 1));
            facts.gtkApplicationId = nonEmpty(bytes(connection, pending[i].gtkId));
            if (app.processId == getpid()) {
                app.bundleIdentifier = std::string(ownIdentifier);
                app.localizedName = "Norvane";
            } else if (const auto name = applicationName(processFacts(app.processId), facts, *entries)) {
                app.bundleIdentifier = name->identifier;
                app.localizedName = name->name;
            }
            identities[window] = app;
        }
        Client client{window, identities[window]};
        // No type means normal for a window that is not transient (EWMH).
        const bool normal = types.empty() || types.front() == atoms->typeNormal;
        const bool skipsTaskbar = std::find(states.begin(), states.end(), atoms->stateSkipTaskbar) != states.end();
        client.application.regular = normal && !skipsTaskbar;
        kept[window] = identities[window];
        out.push_back(std::move(client));
    }
    identities.swap(kept);  // forget windows that are gone
    drainSoon();
    return out;
}

bool X11Workspace::sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processId || b.processId) return a.processId == b.processId && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t window,
                                                              const std::vector<Client>& all) const {
    const auto own = std::find_if(all.begin(), all.end(), [&](const Client& c) { return c.window == window; });
    if (own == all.end()) return std::nullopt;
    RunningApplication app = own->application;
    app.regular = std::any_of(all.begin(), all.end(), [&](const Client& c) {
        return c.application.regular && sameApplication(c.application, app);
    });
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    const auto active = activeWindow();
    if (active == XCB_WINDOW_NONE) return std::nullopt;
    auto list = windowList(false);
    if (std::find(list.begin(), list.end(), active) == list.end()) list.push_back(active);
    return applicationOf(active, clients(list));
}

std::vector<RunningApplication> X11Workspace::runningApplications(const std::string& bundleIdentifier) const {
    const auto all = clients(windowList(false));  // in mapping order: the oldest first
    std::vector<RunningApplication> out;
    for (const auto& client : all) {
        if (client.application.bundleIdentifier != bundleIdentifier) continue;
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
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client.window;
        message.type = atoms->changeState;
        message.data.data32[0] = iconicState;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        any = true;
    }
    xcb_flush(connection);
    return any;  // an application that is gone has no window left to hide
}

void X11Workspace::activate(const RunningApplication& application) {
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
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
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
        if (watch) g_source_remove(watch);
        watch = 0;
        return;
    }
    bool activeChanged = false;
    while (auto* event = queuedOnly ? xcb_poll_for_queued_event(connection) : xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->window == root && property->atom == atoms->activeWindow) activeChanged = true;
        }
        std::free(event);
    }
    // Only the value after the whole burst counts.
    if (activeChanged) activeWindowChanged();
}

void X11Workspace::drainSoon() const {
    // Replies read outside readEvents() may have queued events that the file
    // descriptor no longer announces.
    if (drainIdle) return;
    drainIdle = g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = static_cast<X11Workspace*>(data);
        self->drainIdle = 0;
        self->readEvents(/*queuedOnly=*/true);
        return G_SOURCE_REMOVE;
    }, const_cast<X11Workspace*>(this));
}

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
    lastWindow = window;
    auto list = windowList(false);
    if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
    const auto app = applicationOf(window, clients(list));
    if (app && observer) observer(*app);
}

}  // namespace norvane
