#pragma once
// The desktop's applications on an X11 window manager that follows EWMH
// (openbox, xfwm4, mutter, kwin, ... and XWayland clients seen through X).
//
// The front application is the owner of the root window's _NET_ACTIVE_WINDOW;
// an application is the set of client windows (_NET_CLIENT_LIST) of one
// process (_NET_WM_PID), or of one identifier for windows without a PID. It is
// `regular` when one of its windows is a normal window that the taskbar shows.
// Hiding iconifies every window of the application (ICCCM WM_CHANGE_STATE);
// activating sends _NET_ACTIVE_WINDOW with source indication 2, as pagers do,
// which window managers honour without focus-stealing prevention, then raises.
//
// Its own X connection (not GDK's) is watched on the GLib main context.
// Without a window manager there is no front application and nothing can be
// hidden; that is logged once. Windows without a PID and class have no
// identifier and are never blocked. `hide` answers whether iconify requests
// went out: false for an application with no window left (it exited); true
// even when a window manager ignores them, in which case the shield still
// covers the window. A lost X connection is logged once and the workspace
// reports nothing more.
#include <glib.h>
#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"

namespace norvane {

class X11Workspace final : public Workspace {
public:
    // Connects to $DISPLAY; nothing when there is no X server to talk to.
    static std::unique_ptr<X11Workspace> connect(LogSink& log);
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;
    bool hide(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    void setActivationObserver(std::function<void(const RunningApplication&)> onActivate) override;

    // The observer hears of every new front window (of the same application
    // too). A None that lasts this long counts as nothing in front, so the
    // window that comes next is reported even if it was the last one: window
    // managers pass through None between two windows.
    static constexpr unsigned noneSettleMilliseconds = 50;

private:
    struct Atoms;
    struct Client {
        xcb_window_t window = 0;
        RunningApplication application;  // `regular` of this window alone
    };

    X11Workspace(xcb_connection_t* connection, xcb_window_t root, LogSink& log);
    [[nodiscard]] xcb_window_t activeWindow() const;
    [[nodiscard]] std::vector<xcb_window_t> windowList(bool stacking) const;
    // The clients in list order, identities cached per window.
    [[nodiscard]] std::vector<Client> clients(const std::vector<xcb_window_t>& windows) const;
    [[nodiscard]] std::optional<RunningApplication> applicationOf(xcb_window_t window,
                                                                  const std::vector<Client>& all) const;
    [[nodiscard]] static bool sameApplication(const RunningApplication& a, const RunningApplication& b);
    [[nodiscard]] bool hasWindowManager() const;
    void sayOnce(const std::string& line) const;
    void readEvents(bool queuedOnly);
    void activeWindowChanged();
    void report(xcb_window_t window);
    void drainSoon() const;

    xcb_connection_t* connection;
    xcb_window_t root;
    std::unique_ptr<Atoms> atoms;
    Logger log;
    std::function<void(const RunningApplication&)> observer;
    mutable std::map<xcb_window_t, RunningApplication> identities;
    mutable std::unique_ptr<DesktopEntries> entries;
    mutable bool said = false;
    xcb_window_t lastWindow = XCB_WINDOW_NONE;  // the front window last reported
    guint watch = 0;
    guint noneTimer = 0;
    mutable guint drainIdle = 0;
};

}  // namespace norvane
