#pragma once
// Keeps the shield's windows above override-redirect windows of other
// programs. Such a window (a full-screen one, say) is not managed: the window
// manager's "keep above" does not reach it, and it can map or raise itself
// over everything. While a window is protected, every override-redirect
// window that comes to lie over one of the protected windows is restacked
// directly under it (a request the X server carries out for such windows
// without the window manager), as often as it comes back.
//
// Left alone: windows of this process (menus, tooltips), and those of a
// process whose vouched facts make it a desktop component that is never
// blocked (a screen locker, a notification daemon). Without the X-Resource
// extension no process is known, so none is left alone.
//
// A window manager that starts while something is protected (one that
// replaced a crashed one, say) may have stacked, sized and focused windows its
// own way: each protected window's owner is told, to assert its place again.
//
// Its own X connection, watched on the GLib main context; it listens to the
// root window's substructure and properties only while something is
// protected.
#include <glib.h>
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/linux/desktop/x11/X11ClientProcesses.h"

namespace norvane {

class X11ShieldStacking {
public:
    // Connects to $DISPLAY; nothing when there is no X server to talk to.
    static std::unique_ptr<X11ShieldStacking> connect();
    ~X11ShieldStacking();
    X11ShieldStacking(const X11ShieldStacking&) = delete;
    X11ShieldStacking& operator=(const X11ShieldStacking&) = delete;

    // Keeps the window (a client window; its frame is found when needed)
    // above foreign override-redirect windows until it is released, and calls
    // `reassert` when a window manager starts meanwhile. Safe to repeat.
    void protect(xcb_window_t window, std::function<void()> reassert = {});
    void release(xcb_window_t window);

private:
    X11ShieldStacking(xcb_connection_t* connection, xcb_window_t root);
    void listen(bool on);
    void readEvents();
    void restack();
    void windowManagerStarted();
    [[nodiscard]] xcb_window_t topLevelOf(xcb_window_t window) const;
    [[nodiscard]] bool leftAlone(xcb_window_t window);

    xcb_connection_t* connection;
    xcb_window_t root;
    X11ClientProcesses processes;
    std::map<xcb_window_t, std::function<void()>> protectedWindows;
    std::map<xcb_window_t, bool> judged;  // override-redirect window -> left alone
    guint watch = 0;
    bool listening = false;
    xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
};

}  // namespace norvane
