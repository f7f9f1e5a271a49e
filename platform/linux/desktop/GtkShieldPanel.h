#pragma once
// One shield panel on GTK 3: an undecorated window drawing the background,
// and on the main monitor the heading and the row of buttons, with Escape and
// the presses reported to the shield. The drawing is the same on every
// display; where the window goes and how it stays above everything else is
// the display's own business (ShieldPlacement): an EWMH window kept above on
// X11, a layer-shell overlay surface on Wayland.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/ShieldPanels.h"
#include "platform/linux/shell/GtkWindowBackground.h"

namespace norvane {

// How a panel's window covers its monitor and stays above other windows.
class ShieldPlacement {
public:
    virtual ~ShieldPlacement() = default;
    // Once, before the window is first shown.
    virtual void attach(GtkWindow* window, GdkMonitor* monitor) = 0;
    // The window is about to be shown (`key`: it takes the keyboard) ...
    virtual void beforeShow(bool key) = 0;
    // ... and has just been shown.
    virtual void afterShow() = 0;
    // The window is hidden, or about to be destroyed.
    virtual void hidden() = 0;
};

class GtkShieldPanel final : public ShieldPanel {
public:
    GtkShieldPanel(GdkMonitor* monitor, const ShieldPalette& palette, const ShieldContent& content,
                   std::unique_ptr<ShieldPlacement> placement);
    ~GtkShieldPanel() override;
    GtkShieldPanel(const GtkShieldPanel&) = delete;
    GtkShieldPanel& operator=(const GtkShieldPanel&) = delete;

    void orderFront(bool makeKey) override;
    void setContent(const ShieldContent& content) override;
    void orderOut() override;

    // The heading and button style for both appearances, scoped to the
    // panels' windows (one sheet for the whole screen).
    [[nodiscard]] static std::string styleSheet(const ShieldPalette& palette);

private:
    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data);
    static void clicked(GtkButton* button, gpointer data);

    GtkWindow* window;
    GdkMonitor* monitor;
    GtkWidget* layout = nullptr;
    std::unique_ptr<GtkWindowBackground> background;
    std::unique_ptr<ShieldPlacement> placement;
};

}  // namespace norvane
