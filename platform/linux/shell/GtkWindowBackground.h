#pragma once
// One background colour per appearance for a window and its title bar and
// menu bar, switched when the desktop goes dark or light. Dark is: the GTK
// setting that prefers a dark theme, a theme named "...dark" (also when forced
// through GTK_THEME, e.g. "Adwaita:dark"), or the desktop's "prefer-dark"
// colour scheme (org.gnome.desktop.interface), whichever says so.
#include <gtk/gtk.h>

#include <string>

#include "platform/MainWindow.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

class GtkWindowBackground final {
public:
    // Styles `window` (and its header bar and menu bar) through a CSS class
    // that only this object's style sheet names.
    GtkWindowBackground(GtkWindow* window, MainWindow::Colour light, MainWindow::Colour dark);
    ~GtkWindowBackground();
    GtkWindowBackground(const GtkWindowBackground&) = delete;
    GtkWindowBackground& operator=(const GtkWindowBackground&) = delete;

    [[nodiscard]] bool isDark() const;
    [[nodiscard]] MainWindow::Colour current() const { return isDark() ? dark : light; }

    // The style sheet for one colour (for tests).
    [[nodiscard]] static std::string styleSheet(const std::string& windowClass, MainWindow::Colour colour);

private:
    void apply();

    GtkWindow* window;
    MainWindow::Colour light;
    MainWindow::Colour dark;
    std::string windowClass;
    GObjectPtr<GtkCssProvider> provider;
    GObjectPtr<GSettings> desktop;  // absent where the schema is not installed
    gulong themeHandler = 0;
    gulong preferDarkHandler = 0;
    gulong schemeHandler = 0;
};

}  // namespace norvane
