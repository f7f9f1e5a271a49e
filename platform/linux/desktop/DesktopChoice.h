#pragma once
// Which desktop back end follows the applications, chosen once at start.
//
// Exactly one back end is the authority: on a Wayland session X11 sees only
// the XWayland clients, so the X11 back end is used only where the session
// itself is X11. On Wayland the compositor's own route wins: GNOME Shell and
// KWin by their names on the session bus (both also draw XWayland windows as
// their own), then any compositor that offers wlroots' foreign-toplevel
// management. Anything else is a desktop we cannot follow.
#include <string>

namespace norvane {

enum class DesktopFamily { x11, wlroots, kwin, gnome, none };

// What the session says about itself and what its compositor offers.
struct SessionFacts {
    std::string sessionType;     // XDG_SESSION_TYPE: "x11", "wayland", ... or empty
    std::string currentDesktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
    bool waylandDisplay = false;  // WAYLAND_DISPLAY is set
    bool x11Display = false;      // DISPLAY is set
    bool foreignToplevel = false;  // the compositor advertises zwlr_foreign_toplevel_manager_v1
    bool kwinOnBus = false;        // org.kde.KWin is owned by KWin's installed program
    bool gnomeShellOnBus = false;  // org.gnome.Shell is owned by the Shell's installed program
};

DesktopFamily chooseDesktopFamily(const SessionFacts& facts);

// A name for the log: "GNOME on Wayland", "sway on Wayland", "X11", ...
std::string describeDesktop(const SessionFacts& facts);

const char* familyName(DesktopFamily family);

}  // namespace norvane
