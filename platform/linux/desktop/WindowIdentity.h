#pragma once
// Which application a window belongs to, as the blocking tables name it.
//
// What X11 can and cannot promise here. Every property of a window
// (WM_CLASS, _GTK_APPLICATION_ID, _NET_WM_PID, ...) is written by its own
// client, which may write anything: a program can call itself a browser, a
// file manager or this application. Two things the X server knows for
// itself: which client created a window (so whether this process did), and,
// through the X-Resource extension, the process id of a local client (from
// its socket's credentials). From that process id the kernel tells its
// executable, and whether only an administrator could have put it where it is
// (ApplicationIdentity's vouched facts). So: an ordinary identity is only ever
// a claim, and a program can always pass for another ordinary application;
// but the identities that are never blocked (this application, the desktop's
// own components) are given only to a window that this process created, or
// whose process's vouched facts name that same component. A window of a
// remote client, or on a server without X-Resource, has no vouched facts.
#include <optional>
#include <string>

#include "platform/linux/desktop/ApplicationIdentity.h"
#include "platform/linux/desktop/DesktopEntries.h"

namespace norvane {

// What a window says about itself (X11 properties), and what the X server says
// about who made it.
struct WindowFacts {
    std::optional<std::string> wmInstance;        // WM_CLASS, first text
    std::optional<std::string> wmClass;           // WM_CLASS, second text
    std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
    bool ownWindow = false;                       // created by this process (not a property: the server's word)
};

struct ApplicationName {
    std::string identifier;  // as applicationIdentifier() gives it
    std::string name;        // the launcher's Name, else the window class, else the identifier
};

// The window half of an application's identity: this application for a
// window of its own; otherwise the desktop entry that the Flatpak id or
// _GTK_APPLICATION_ID names, or whose StartupWMClass matches WM_CLASS, or
// whose Exec program is the executable (or the WM_CLASS instance), becomes
// the desktop-file id, WM_CLASS the window class; then the one identity
// function decides. An identity that is never blocked but not vouched for is
// refused: the next fact that gives an ordinary identity is taken, else the
// refused one with ".unverified" appended (still blocked like any other).
// Nothing when no fact is usable.
std::optional<ApplicationName> applicationName(ApplicationFacts facts, const WindowFacts& window,
                                               const DesktopEntries& entries);

// What a Wayland compositor tells of a toplevel. Its app id is the client's
// own claim, exactly like an X11 window class. The process id is the
// compositor's word (from the client's socket credentials) where it tells it
// at all: Sway's IPC, KWin's and GNOME Shell's scripting do;
// wlr-foreign-toplevel alone does not, and then the identity rests on the
// claim and never reaches one that is never blocked.
struct ToplevelFacts {
    std::optional<std::string> appId;
    pid_t processId = 0;     // 0 when the compositor does not say
    bool ownWindow = false;  // the compositor's process id is this process's
};

// The same identity for a Wayland toplevel as applicationName() gives an X11
// window: the app id stands where the GTK application id, the window class
// and its instance stand, the process's facts come from the compositor's
// process id. `processFactsOf` is processFacts() outside tests.
std::optional<ApplicationName> toplevelName(const ToplevelFacts& toplevel, const DesktopEntries& entries,
                                            ApplicationFacts (*processFactsOf)(pid_t) = processFacts);

// This application's identity, or one that the desktop's own components get
// (the exempt applications): never blocked.
bool isNeverBlocked(const std::string& identifier);

}  // namespace norvane
