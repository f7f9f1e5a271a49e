#pragma once
// The window manager's client windows (EWMH) and the application each belongs
// to, read over one XCB connection in one round trip per batch.
//
// A window's process is the one the X server names for the client that made
// it (X-Resource extension, from the socket's credentials), else the
// _NET_WM_PID it claims; its identity follows WindowIdentity, which trusts
// only what that file describes. A window made by this process (GDK knows
// its own windows, the X server knows their client) is this application.
// Identities are cached per window and dropped with `forgetIdentities`.
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/DesktopEntries.h"
#include "platform/linux/desktop/x11/X11ClientProcesses.h"

namespace norvane {

class X11ClientWindows {
public:
    struct Client {
        xcb_window_t window = 0;
        // `regular` of this window alone: any window the user works in, that
        // is every type but the desktop's furniture (docks and desktops);
        // dialogs, utility and transient windows and windows out of the
        // taskbar are all part of an application.
        RunningApplication application;
        bool ours = false;       // made by this process
        bool iconified = false;  // _NET_WM_STATE_HIDDEN
        bool keptAbove = false;  // _NET_WM_STATE_ABOVE
    };

    // `entries` answers the desktop entries to name applications by, read
    // when a window is first seen.
    X11ClientWindows(xcb_connection_t* connection, std::function<const DesktopEntries&()> entries, LogSink& log);
    ~X11ClientWindows();
    X11ClientWindows(const X11ClientWindows&) = delete;
    X11ClientWindows& operator=(const X11ClientWindows&) = delete;

    // The clients in the order given; windows gone meanwhile are left out.
    [[nodiscard]] std::vector<Client> read(const std::vector<xcb_window_t>& windows);
    // The identities of the windows are read again when next asked.
    void forgetIdentities() { identities.clear(); }
    // Whether the X server names the processes behind windows.
    [[nodiscard]] bool knowsProcesses() const { return processes.available(); }

private:
    struct Atoms;
    struct Identity {
        RunningApplication application;
        bool ours = false;
    };
    xcb_connection_t* connection;
    std::function<const DesktopEntries&()> entries;
    std::unique_ptr<Atoms> atoms;
    X11ClientProcesses processes;
    std::map<xcb_window_t, Identity> identities;
};

}  // namespace norvane
