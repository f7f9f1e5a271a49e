#include "platform/linux/desktop/DesktopChoice.h"

namespace norvane {

DesktopFamily chooseDesktopFamily(const SessionFacts& facts) {
    // A session that says it is X11 is X11 even where a Wayland socket is
    // around (a nested compositor, a stale variable); one that says nothing
    // is what its displays show.
    const bool wayland = facts.sessionType == "wayland" || (facts.sessionType != "x11" && facts.waylandDisplay);
    if (!wayland) return facts.x11Display ? DesktopFamily::x11 : DesktopFamily::none;
    if (!facts.waylandDisplay) return DesktopFamily::none;
    if (facts.gnomeShellOnBus) return DesktopFamily::gnome;
    if (facts.kwinOnBus) return DesktopFamily::kwin;
    if (facts.foreignToplevel) return DesktopFamily::wlroots;
    return DesktopFamily::none;
}

std::string describeDesktop(const SessionFacts& facts) {
    std::string desktop = facts.currentDesktop.empty() ? "an unnamed desktop" : facts.currentDesktop;
    const bool wayland = facts.sessionType == "wayland" || (facts.sessionType != "x11" && facts.waylandDisplay);
    if (wayland) return desktop + " on Wayland";
    if (facts.x11Display) return desktop + " on X11";
    return desktop + " without a display";
}

const char* familyName(DesktopFamily family) {
    switch (family) {
        case DesktopFamily::x11: return "X11";
        case DesktopFamily::wlroots: return "wlroots";
        case DesktopFamily::kwin: return "KWin";
        case DesktopFamily::gnome: return "GNOME Shell";
        case DesktopFamily::none: break;
    }
    return "none";
}

}  // namespace norvane
