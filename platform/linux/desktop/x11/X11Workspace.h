#pragma once
// The desktop's applications on an X11 window manager that follows EWMH
// (openbox, xfwm4, mutter, kwin, ... and XWayland clients seen through X).
//
// The front application is the owner of the root window's _NET_ACTIVE_WINDOW;
// an application is the set of client windows (_NET_CLIENT_LIST) of one
// process, or of one identifier for windows without a known process
// (X11ClientWindows names them, by the desktop entries installed now: an
// application installed while the program runs is known by its entry). It is
// `regular` when one of its windows is one the user works in: any but a dock
// or the desktop.
//
// A window comes to the front also without the keyboard: the observer hears
// of a window that is mapped (or shown again after being iconified) unless it
// is this application's own, iconified, or under a window of ours that is
// kept above (the shield). A window of an application that was hidden is
// reported even there, and so is one that such an application shows again by
// itself: every window of it is hidden, not only the one in front.
//
// Hiding iconifies every window of the application (ICCCM WM_CHANGE_STATE);
// activating sends _NET_ACTIVE_WINDOW with source indication 2, as pagers do,
// which window managers honour without focus-stealing prevention, then raises.
//
// Its own X connection (not GDK's) is watched on the GLib main context.
// Without a window manager there is no front application and nothing can be
// hidden; that is logged once. A window manager that ends (its check window
// goes) or starts later, also in place of a crashed one, is noticed
// (_NET_SUPPORTING_WM_CHECK) and the front window reported again. `hide` answers whether iconify requests went out: false for an
// application with no window left (it exited); true even when a window
// manager ignores them, in which case the shield still covers the window. A
// lost X connection is logged once and the workspace reports nothing more.
#include <glib.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/InstalledDesktopEntries.h"
#include "platform/linux/desktop/x11/X11ClientWindows.h"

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
    using Client = X11ClientWindows::Client;
    struct Atoms;

    X11Workspace(xcb_connection_t* connection, xcb_window_t root, LogSink& log);
    [[nodiscard]] xcb_window_t activeWindow() const;
    [[nodiscard]] std::vector<xcb_window_t> windowList(bool stacking) const;
    [[nodiscard]] std::vector<Client> clients(const std::vector<xcb_window_t>& windows) const;
    [[nodiscard]] std::optional<RunningApplication> applicationOf(xcb_window_t window,
                                                                  const std::vector<Client>& all) const;
    [[nodiscard]] static bool sameApplication(const RunningApplication& a, const RunningApplication& b);
    [[nodiscard]] bool wasHidden(const RunningApplication& application) const;
    [[nodiscard]] bool hasWindowManager() const;
    // The manager's check window, once it is known to exist; None without one.
    [[nodiscard]] xcb_window_t runningWindowManager();
    void sayOnce(const std::string& line) const;
    void readEvents(bool queuedOnly);
    void activeWindowChanged();
    void clientListChanged();
    void windowStateChanged(xcb_window_t window);
    void windowManagerChanged();
    void watchState(xcb_window_t window);
    void report(xcb_window_t window);
    void drainSoon() const;

    xcb_connection_t* connection;
    xcb_window_t root;
    std::unique_ptr<Atoms> atoms;
    Logger log;
    std::function<void(const RunningApplication&)> observer;
    mutable std::unique_ptr<InstalledDesktopEntries> installed;
    mutable std::unique_ptr<X11ClientWindows> windows;
    std::set<xcb_window_t> listed;                // the client list last seen
    std::set<xcb_window_t> watched;               // windows whose state changes we hear
    std::vector<RunningApplication> hiddenApps;   // hidden by us and not activated since
    mutable bool said = false;
    xcb_window_t lastWindow = XCB_WINDOW_NONE;  // the front window last reported
    xcb_window_t windowManager = XCB_WINDOW_NONE;  // its _NET_SUPPORTING_WM_CHECK window
    guint watch = 0;
    guint noneTimer = 0;
    mutable guint drainIdle = 0;
};

}  // namespace norvane
