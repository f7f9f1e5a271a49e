#pragma once
// Our own Wayland connection to a wlroots compositor's foreign-toplevel
// manager: the toplevels of every client (XWayland windows included, named by
// their X11 class), their app ids and activated state, and the requests to
// minimise and activate one.
//
// Its own connection rather than GDK's: its events are read as they come on
// the GLib main context without going through GTK's queue, and it can be lost
// and made again on its own. When the compositor goes (a crash or a restart)
// the toplevels are all closed, that is logged once, and a new connection is
// tried every second until a compositor answers on $WAYLAND_DISPLAY again.
// (GTK's own connection does not survive its compositor: a GTK program on
// that display ends with it. This matters where the compositor comes back
// while this process goes on, as a program without windows on it does.)
#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/Log.h"
#include "platform/linux/desktop/wlroots/ToplevelList.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace norvane {

class ForeignToplevels {
public:
    // Whether the compositor on $WAYLAND_DISPLAY advertises the manager.
    static bool advertised();
    // Connects to $WAYLAND_DISPLAY; nothing when no compositor offers the manager.
    static std::unique_ptr<ForeignToplevels> connect(LogSink& log);
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    [[nodiscard]] const ToplevelList& toplevels() const { return list; }
    bool minimize(uint64_t key);
    bool activate(uint64_t key);
    [[nodiscard]] bool connected() const { return display != nullptr; }

    // A batch of a toplevel's changes was applied.
    std::function<void(uint64_t key, ToplevelList::Change change)> onChange;
    // A toplevel went away (also every one when the compositor goes).
    std::function<void(uint64_t key)> onClosed;
    // A compositor answered again after one was lost.
    std::function<void()> onReconnect;

private:
    explicit ForeignToplevels(LogSink& log);
    bool open();
    void close();
    void lost();
    void readEvents();
    void retrySoon();

    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void*, wl_registry*, uint32_t);
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*);

    Logger log;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1*, uint64_t> handles;
    ToplevelList list;
    uint64_t nextKey = 1;
    guint watch = 0;
    guint retry = 0;
    guint closing = 0;
    bool saidLost = false;
};

}  // namespace norvane
