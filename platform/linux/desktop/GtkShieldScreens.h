#pragma once
// Shield panels on GTK 3: one undecorated window per GdkMonitor, full screen
// on its monitor (following it when its mode or place changes), kept above
// other windows (full-screen ones included), on every workspace, out of the
// taskbar and pager; all of it asked for again when a window manager starts
// while the panel shows. The main (primary) monitor's
// window carries the heading and buttons and takes the keyboard; while shown
// it is raised and focused again whenever another window covers it or takes
// the keyboard. The other monitors' windows draw the background only and never
// take focus. Windows the window manager does not manage (override-redirect)
// are kept under the shown panels (X11ShieldStacking). Colours follow the desktop's light or dark preference; the
// heading uses the nearest installed rounded font.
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
    GtkShieldScreens();
    // Panels on an X11 display (XWayland included); elsewhere the stand-in
    // that shows nothing and says so once: a Wayland compositor does not let
    // a client keep its window above others.
    static std::unique_ptr<ShieldScreens> forDisplay(LogSink& log);
    ~GtkShieldScreens() override;
    GtkShieldScreens(const GtkShieldScreens&) = delete;
    GtkShieldScreens& operator=(const GtkShieldScreens&) = delete;

    // Monitors in GDK's order; ids stay the same while a monitor is connected.
    [[nodiscard]] std::vector<Screen> screens() const override;
    // The primary monitor; nothing when the display names none.
    [[nodiscard]] std::optional<Screen> mainScreen() const override;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makePanel(const Screen& screen, const ShieldPalette& palette,
                                                         const ShieldContent& content) override;

private:
    [[nodiscard]] static Screen screenOf(GdkMonitor* monitor);

    GdkDisplay* display;
    GObjectPtr<GtkCssProvider> style;  // the panels' heading and buttons
    std::string loadedSheet;
    std::shared_ptr<X11ShieldStacking> stacking = X11ShieldStacking::connect();  // panels may outlive us
    gulong addedHandler = 0;
    gulong removedHandler = 0;
};

}  // namespace norvane
