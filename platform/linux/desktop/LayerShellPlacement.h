#pragma once
// A shield panel on a Wayland compositor that offers layer-shell (wlroots
// compositors, KWin): the window becomes an overlay-layer surface on its
// monitor, anchored to all four edges and ignoring other surfaces' exclusive
// zones, so it covers the whole output above every application window, full
// screen ones included, and above panels and docks. The main monitor's panel
// takes the keyboard exclusively (the compositor gives it to no window while
// the panel shows); the others never take it. The compositor sizes the
// surface, and keeps it on its output as the output's mode changes.
#include "platform/linux/desktop/GtkShieldPanel.h"

namespace norvane {

class LayerShellPlacement final : public ShieldPlacement {
public:
    // Whether GDK's display is Wayland and its compositor offers layer-shell.
    [[nodiscard]] static bool supported();

    void attach(GtkWindow* window, GdkMonitor* monitor) override;
    void beforeShow(bool key) override;
    void afterShow() override {}
    void hidden() override {}

private:
    GtkWindow* window = nullptr;
};

}  // namespace norvane
