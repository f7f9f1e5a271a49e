/*
 * Follows the windows that a Wayland compositor lists through the wlr foreign-toplevel protocol,
 * and asks it to minimise or activate them. open() connects and binds the manager and a seat; from
 * then on a GLib watch on the connection runs readEvents(), which dispatches into the static
 * listeners. These translate each protocol handle into a number of our own, under which the list
 * gathers what is said and onChange and onClosed tell of it. When the connection fails or the
 * manager finishes, lost() has everything closed from an idle callback and open() tried again
 * until it succeeds.
 */
#include "platform/linux/desktop/wlroots/ForeignToplevels.h"

#include <glib-unix.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace norvane {
namespace {

constexpr uint32_t managerVersion = 3;
constexpr guint retryMilliseconds = 1000;

struct Probe {
    bool found = false;
};

void probeGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) static_cast<Probe*>(data)->found = true;
}

// libwayland aborts when an event arrives for a listener slot that is null, so even an ignored
// event needs a function.
void ignoreRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener probeListener{probeGlobal, ignoreRemove};

}  // namespace

// Asks on a connection of its own that is dropped again, and binds nothing. Without a compositor
// the answer is false.
bool ForeignToplevels::advertised() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
    Probe probe;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &probeListener, &probe);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe.found;
}

std::unique_ptr<ForeignToplevels> ForeignToplevels::connect(LogSink& log) {
    std::unique_ptr<ForeignToplevels> toplevels(new ForeignToplevels(log));
    if (!toplevels->open()) return nullptr;
    return toplevels;
}

ForeignToplevels::ForeignToplevels(LogSink& log) : log(log, "com.wrenfield.app", "blocking") {}

// The pending timer and idle callback hold a bare pointer to this object, so they must go first.
// onClosed is emptied so that close() does not call out during destruction.
ForeignToplevels::~ForeignToplevels() {
    if (retry) g_source_remove(retry);
    if (closing) g_source_remove(closing);
    onClosed = nullptr;
    close();
}

namespace {

ForeignToplevels* owner(void* data) { return static_cast<ForeignToplevels*>(data); }

}  // namespace

void ForeignToplevels::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                              uint32_t version) {
    auto* self = owner(data);
    // Binding above the advertised version is a protocol error, hence the smaller of the two: an
    // offer of 2 binds 2, an offer of 4 binds 3.
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager) {
        self->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min(version, managerVersion)));
        static const zwlr_foreign_toplevel_manager_v1_listener listener{toplevel, finished};
        zwlr_foreign_toplevel_manager_v1_add_listener(self->manager, &listener, self);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat) {
        // Only activate() needs a seat; the first one advertised is kept, and its absence does not
        // make open() fail.
        self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void ForeignToplevels::globalRemove(void*, wl_registry*, uint32_t) {}

void ForeignToplevels::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = owner(data);
    // Keys count on across reconnections, so an old key never names a new window, whereas a
    // handle's address may be used again once destroyed.
    const uint64_t key = self->nextKey++;
    self->handles[handle] = key;
    self->list.created(key);
    // Static because libwayland keeps the pointer rather than a copy; one table serves every
    // handle, and the object comes in through the data pointer.
    static const zwlr_foreign_toplevel_handle_v1_listener listener{
        .title = [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
            auto* self = owner(data);
            if (const auto it = self->handles.find(handle); it != self->handles.end() && title)
                self->list.title(it->second, title);
        },
        .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
            auto* self = owner(data);
            if (const auto it = self->handles.find(handle); it != self->handles.end() && appId)
                self->list.appId(it->second, appId);
        },
        .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        .state = [](void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
            auto* self = owner(data);
            // A wl_array's size is in bytes, not entries: two 32-bit states give 8.
            if (const auto it = self->handles.find(handle); it != self->handles.end() && states)
                self->list.state(it->second, readStates(states->data, states->size));
        },
        .done = [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* self = owner(data);
            const auto it = self->handles.find(handle);
            if (it == self->handles.end()) return;
            // The protocol ends each batch of changes with this event, so onChange is called once
            // per batch and not for each property.
            const auto change = self->list.done(it->second);
            if (self->onChange) self->onChange(it->second, change);
        },
        .closed = [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* self = owner(data);
            const auto it = self->handles.find(handle);
            if (it == self->handles.end()) return;
            // The key is copied before the erase invalidates the iterator. onClosed comes last,
            // when neither the map nor the list holds the window.
            const uint64_t key = it->second;
            self->handles.erase(it);
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
            self->list.closed(key);
            if (self->onClosed) self->onClosed(key);
        },
        .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, self);
}

void ForeignToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    // The compositor stops telling: as good as gone.
    owner(data)->lost();
}

bool ForeignToplevels::open() {
    display = wl_display_connect(nullptr);
    if (!display) return false;
    registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{global, globalRemove};
    wl_registry_add_listener(registry, &listener, this);
    // The globals, then the toplevels already there with their first batches.
    if (wl_display_roundtrip(display) < 0 || !manager || wl_display_roundtrip(display) < 0) {
        close();
        return false;
    }
    watch = g_unix_fd_add(wl_display_get_fd(display), static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                          +[](gint, GIOCondition, gpointer data) -> gboolean {
                              owner(data)->readEvents();
                              return G_SOURCE_CONTINUE;
                          }, this);
    return true;
}

// May be called repeatedly, and after an open() that got only part of the way, since each member
// is checked and then reset. Proxies are destroyed before the display they belong to is
// disconnected.
void ForeignToplevels::close() {
    if (watch) g_source_remove(watch);
    watch = 0;
    std::vector<uint64_t> keys;
    for (auto& [handle, key] : handles) {
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        keys.push_back(key);
    }
    handles.clear();
    list.clear();
    if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    manager = nullptr;
    seat = nullptr;
    registry = nullptr;
    display = nullptr;
    // Told last, from a copy of the keys: a callback that calls minimize() or activate() now finds
    // no window and gets false, rather than touching a closed connection.
    for (const auto key : keys)
        if (onClosed) onClosed(key);
}

// Can run twice for one loss, from finished() and then from the failing dispatch around it;
// saidLost keeps the log to one line and closing keeps it to one idle callback.
void ForeignToplevels::lost() {
    if (!saidLost) log.error("the Wayland compositor went away: applications are not followed until one answers again");
    saidLost = true;
    // Not from inside the dispatch that noticed it: the proxies are still in use there.
    if (closing) return;
    closing = g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = owner(data);
        self->closing = 0;
        if (self->display) self->close();
        self->retrySoon();
        return G_SOURCE_REMOVE;
    }, this);
    // A hung-up descriptor stays ready and would wake the loop without end. Removing the watch
    // from within its own callback is allowed, and its returning G_SOURCE_CONTINUE does not revive
    // it.
    if (watch) g_source_remove(watch);
    watch = 0;
}

void ForeignToplevels::retrySoon() {
    if (retry) return;
    retry = g_timeout_add(retryMilliseconds, +[](gpointer data) -> gboolean {
        auto* self = owner(data);
        if (!self->open()) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE ends this timer, so its id must be cleared, or the next loss
        // would take a retry to be pending already and never start one.
        self->retry = 0;
        self->saidLost = false;
        self->log.notice("the Wayland compositor answers again: following its applications");
        if (self->onReconnect) self->onReconnect();
        return G_SOURCE_REMOVE;
    }, this);
}

void ForeignToplevels::readEvents() {
    if (!display) return;
    if (wl_display_dispatch(display) < 0) lost();
}

// True means the request was sent, not that the window is minimised. A key found here implies an
// open display, because close() empties the map along with it.
bool ForeignToplevels::minimize(uint64_t key) {
    for (const auto& [handle, known] : handles)
        if (known == key) {
            zwlr_foreign_toplevel_handle_v1_set_minimized(handle);
            wl_display_flush(display);
            return true;
        }
    return false;
}

bool ForeignToplevels::activate(uint64_t key) {
    if (!seat) return false;
    for (const auto& [handle, known] : handles)
        if (known == key) {
            zwlr_foreign_toplevel_handle_v1_activate(handle, seat);
            // Requests are only buffered until flushed; without this one could sit there until
            // later traffic.
            wl_display_flush(display);
            return true;
        }
    return false;
}

}  // namespace norvane
