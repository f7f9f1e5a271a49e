#pragma once
// Shield panels on GTK 3: one panel per GdkMonitor (GtkShieldPanel draws it),
// placed the way the display allows.
//
// On X11: an undecorated window full screen on its monitor (following it when
// its mode or place changes), kept above other windows (full-screen ones
// included), on every workspace, out of the taskbar and pager; all of it asked
// for again when a window manager starts while the panel shows. The main
// (primary) monitor's window takes the keyboard; while shown it is raised and
// focused again whenever another window covers it or takes the keyboard.
// Windows the window manager does not manage (override-redirect) are kept
// under the shown panels (X11ShieldStacking).
//
// On Wayland, where the compositor offers layer-shell: an overlay-layer
// surface per output (LayerShellPlacement); the compositor keeps it above and
// gives the main one the keyboard.
//
// The main monitor's panel carries the heading and buttons, the others draw
// the background only and never take focus. Colours follow the desktop's light
// or dark preference; the heading uses the nearest installed rounded font.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/ShieldPanels.h"
#include "platform/linux/system/GObjectPtr.h"
#include "platform/linux/desktop/x11/X11ShieldStacking.h"

namespace norvane {

class GtkShieldScreens final : public ShieldScreens {
public:
    // Layer-shell panels on a Wayland display whose compositor offers it,
    // X11 windows otherwise.
    GtkShieldScreens();
    // Panels on an X11 display (XWayland included) or a Wayland one with
    // layer-shell; elsewhere the stand-in that shows nothing and says so
    // once: without layer-shell a Wayland compositor does not let a client
    // keep its window above others.
    static std::unique_ptr<ShieldScreens> forDisplay(LogSink& log);
    ~GtkShieldScreens() override;
    GtkShieldScreens(const GtkShieldScreens&) = delete;
    GtkShieldScreens& operator=(const GtkShieldScreens&) = delete;

    // Monitors in GDK's order; ids stay the same while a monitor is connected.
    [[nodiscard]] std::vector<Screen> screens() const override;
    // The primary monitor; nothing when the display names none (on Wayland,
    // GDK names the first output).
    [[nodiscard]] std::optional<Screen> mainScreen() const override;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makePanel(const Screen& screen, const ShieldPalette& palette,
                                                         const ShieldContent& content) override;

    // Whether the panels are layer-shell surfaces.
    [[nodiscard]] bool layerShell() const { return overlay; }

private:
    [[nodiscard]] static Screen screenOf(GdkMonitor* monitor);

    GdkDisplay* display;
    bool overlay;
    GObjectPtr<GtkCssProvider> style;  // the panels' heading and buttons
    std::string loadedSheet;
    std::shared_ptr<X11ShieldStacking> stacking;  // X11 only; panels may outlive us
    gulong addedHandler = 0;
    gulong removedHandler = 0;
};

}  // namespace norvane
