#include "platform/linux/desktop/DesktopBackEnd.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/linux/desktop/CompositorBusOwner.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/desktop/UnsupportedShieldScreens.h"
#include "platform/linux/desktop/UnsupportedWorkspace.h"
#include "platform/linux/desktop/gnome/GnomeExtensionFiles.h"
#include "platform/linux/desktop/gnome/GnomeShieldScreens.h"
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"
#include "platform/linux/desktop/kwin/KWinWorkspace.h"
#include "platform/linux/desktop/wlroots/ForeignToplevels.h"
#include "platform/linux/desktop/wlroots/WlrootsWorkspace.h"
#include "platform/linux/desktop/x11/X11Workspace.h"

namespace norvane {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether a well-known name is owned by the compositor's own program on the
// session bus; false without a bus. A name taken by any other program does
// not choose the back end.
bool ownedOnSessionBus(const char* name, const CompositorPrograms& programs) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const bool owned = ownedByCompositor(bus, name, programs);
    g_object_unref(bus);
    return owned;
}

// GNOME Shell through our extension, installed or brought up to date for
// this user first; its reach tells the page when it is not running yet.
void openGnome(DesktopBackEnd& desktop, LogSink& log) {
    auto bus = GnomeShellBus::connect();
    if (!bus) return;
    auto files = GnomeExtensionFiles::forUser();
    const auto version = bus->shellVersion();
    const auto installation = files.install(version);
    Logger logger(log, "com.wrenfield.app", "blocking");
    if (!installation.error.empty()) logger.error("GNOME Shell extension: " + installation.error);
    else if (installation.changed) logger.notice("GNOME Shell extension installed for GNOME Shell " + version);
    auto workspace = std::make_unique<GnomeWorkspace>(bus, log, files);
    if (installation.changed) workspace->extensionRewritten();
    desktop.workspace = std::move(workspace);
    desktop.screens = std::make_unique<GnomeShieldScreens>(bus);
}

}  // namespace

SessionFacts readSessionFacts() {
    SessionFacts facts;
    facts.sessionType = environment("XDG_SESSION_TYPE");
    facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
    facts.waylandDisplay = !environment("WAYLAND_DISPLAY").empty();
    facts.x11Display = !environment("DISPLAY").empty();
    if (chooseDesktopFamily({facts.sessionType, "", facts.waylandDisplay, false, true}) != DesktopFamily::none) {
        // Only a Wayland session asks its bus and compositor.
        facts.gnomeShellOnBus = ownedOnSessionBus("org.gnome.Shell", gnomeShellPrograms());
        facts.kwinOnBus = ownedOnSessionBus("org.kde.KWin", kwinPrograms());
        facts.foreignToplevel = facts.waylandDisplay && ForeignToplevels::advertised();
    }
    return facts;
}

DesktopBackEnd openDesktop(const SessionFacts& facts, LogSink& log) {
    DesktopBackEnd desktop;
    desktop.family = chooseDesktopFamily(facts);
    switch (desktop.family) {
        case DesktopFamily::x11:
            if (auto x11 = X11Workspace::connect(log)) {
                desktop.workspace = std::move(x11);
                desktop.screens = GtkShieldScreens::forDisplay(log);
            }
            break;
        case DesktopFamily::wlroots:
            if (auto wlroots = WlrootsWorkspace::connect(log)) {
                desktop.workspace = std::move(wlroots);
                desktop.screens = GtkShieldScreens::forDisplay(log);
            }
            break;
        case DesktopFamily::kwin:
            // Our script inside KWin follows its windows (XWayland ones too).
            if (auto kwin = KWinWorkspace::connect(log)) {
                desktop.workspace = std::move(kwin);
                desktop.screens = GtkShieldScreens::forDisplay(log);
            }
            break;
        case DesktopFamily::gnome:
            openGnome(desktop, log);
            break;
        case DesktopFamily::none:
            break;
    }
    if (!desktop.workspace) {
        desktop.family = DesktopFamily::none;
        desktop.workspace = std::make_unique<UnsupportedWorkspace>(log, describeDesktop(facts));
    }
    if (!desktop.screens) desktop.screens = std::make_unique<UnsupportedShieldScreens>(log);
    return desktop;
}

}  // namespace norvane
