/*
 * Keeps one CSS provider on the window's screen and reloads it whenever a setting that decides
 * between dark and light changes. The constructor tags the window with a class, installs the
 * provider and connects the signals; each of them ends in apply, which works out the appearance
 * afresh and picks the colour. The window is held without a reference and used again in the
 * destructor, so it must outlive this object.
 */
#include "platform/linux/shell/GtkWindowBackground.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace norvane {

namespace {

std::string css(MainWindow::Colour colour) {
    // With channels of 0 to 255 the longest text is "rgb(255,255,255)", 16 characters, so 32 bytes
    // leave ample room.
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
    return text;
}

// Both schema and key are looked up first because GSettings aborts the program when asked for one
// that is not installed. A null result means the colour scheme plays no part in isDark.
GObjectPtr<GSettings> desktopInterfaceSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return nullptr;
    const bool hasScheme = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    return hasScheme ? adoptRef(g_settings_new("org.gnome.desktop.interface")) : nullptr;
}

}  // namespace

GtkWindowBackground::GtkWindowBackground(GtkWindow* window, MainWindow::Colour light, MainWindow::Colour dark)
    : window(window), light(light), dark(dark), windowClass("norvane-main-window"),
      provider(adoptRef(gtk_css_provider_new())), desktop(desktopInterfaceSettings()) {
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), windowClass.c_str());
    // The provider applies to the whole screen, and only the class in its selectors confines it to
    // this window. Application priority ranks above the theme's own rules.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)),
                                              GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    const auto changed = +[](GObject*, GParamSpec*, gpointer data) { static_cast<GtkWindowBackground*>(data)->apply(); };
    GtkSettings* settings = gtk_settings_get_default();
    themeHandler = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
    preferDarkHandler = g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), this);
    if (desktop) {
        const auto schemeChanged = +[](GSettings*, gchar*, gpointer data) {
            static_cast<GtkWindowBackground*>(data)->apply();
        };
        schemeHandler = g_signal_connect(desktop.get(), "changed::color-scheme", G_CALLBACK(schemeChanged), this);
    }
    // The signals tell only of later changes, so the first sheet is loaded here.
    apply();
}

// The settings object is shared and lives on, and its handlers carry a raw pointer to this object,
// so they must go first. The provider would likewise stay on the screen if it were not removed.
GtkWindowBackground::~GtkWindowBackground() {
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_handler_disconnect(settings, themeHandler);
    g_signal_handler_disconnect(settings, preferDarkHandler);
    if (schemeHandler) g_signal_handler_disconnect(desktop.get(), schemeHandler);
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)),
                                                 GTK_STYLE_PROVIDER(provider.get()));
}

bool GtkWindowBackground::isDark() const {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    // GTK_THEME ("Adwaita:dark") overrides the theme without changing the setting.
    if (const char* forced = g_getenv("GTK_THEME"); forced && *forced) name = forced;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // The length is tested first because size() - 4 would wrap around for a shorter name.
    // "adwaita-dark" has 12 characters and is compared from position 8, which matches; "adwaita"
    // yields "aita" and does not.
    const bool darkTheme = name.size() >= 4 && name.compare(name.size() - 4, 4, "dark") == 0;
    bool darkScheme = false;
    if (desktop) {
        gchar* scheme = g_settings_get_string(desktop.get(), "color-scheme");
        darkScheme = scheme && std::string(scheme) == "prefer-dark";
        g_free(scheme);
    }
    return preferDark || darkTheme || darkScheme;
}

// The backdrop state, which GTK sets on unfocused windows, is named explicitly so that a theme's
// own backdrop rules do not change the colour when focus leaves.
std::string GtkWindowBackground::styleSheet(const std::string& windowClass, MainWindow::Colour colour) {
    const std::string window = "window." + windowClass;
    const std::string fill = css(colour);
    // The title bar and the menu bar take the window's colour and lose their
    // own borders, so the top of the window reads as one surface.
    return window + ", " + window + ":backdrop { background-color: " + fill + "; }\n" +
           window + " headerbar, " + window + " headerbar:backdrop, " + window + " menubar { background: " + fill +
           "; border-color: transparent; box-shadow: none; }\n";
}

void GtkWindowBackground::apply() {
    const auto sheet = styleSheet(windowClass, current());
    // Loading replaces all the provider held before, so sheets do not pile up; -1 means the text
    // ends at its null character.
    gtk_css_provider_load_from_data(provider.get(), sheet.c_str(), -1, nullptr);
}

}  // namespace norvane
