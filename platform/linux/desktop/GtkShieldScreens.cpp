#include "platform/linux/desktop/GtkShieldScreens.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <string>

#include "platform/linux/shell/GtkWindowBackground.h"
#include "platform/linux/desktop/UnsupportedShieldScreens.h"

namespace norvane {
namespace {

// Another window took the keyboard or covered the panel: it comes back after
// this pause, so a window manager's own focus dance settles first.
constexpr guint reclaimMilliseconds = 120;

std::string css(Rgb colour) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
    return text;
}

MainWindow::Colour colour(Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// Heading and buttons, for one appearance. The rounded heavy system face the
// shield is drawn for exists on few Linux desktops: the list falls back to the
// nearest rounded faces, then to the desktop's sans-serif.
std::string styleSheet(const char* appearance, const ShieldPalette& palette, bool dark) {
    const auto pick = [dark](const AppearanceColour& c) { return css(dark ? c.dark : c.light); };
    const std::string scope = std::string("window.norvane-shield.") + appearance + " ";
    return scope + ".heading { color: " + pick(palette.text) +
           "; font-family: \"SF Pro Rounded\", \"Nunito\", \"Quicksand\", \"Varela Round\", \"Comfortaa\", "
           "\"M PLUS Rounded 1c\", \"Ubuntu\", \"Cantarell\", sans-serif; font-size: 34px; font-weight: 900; }\n" +
           scope + "button { min-height: 44px; padding: 0 22px; border-radius: 12px; border: none; box-shadow: none; "
           "background-image: none; text-shadow: none; font-size: 15px; font-weight: 600; background-color: " +
           pick(palette.secondaryFill) + "; color: " + pick(palette.text) + "; }\n" +
           scope + "button label { color: " + pick(palette.text) + "; }\n" +
           scope + "button.primary { background-color: " + pick(palette.accentFill) + "; }\n" +
           scope + "button.primary label { color: " + pick(palette.accentText) + "; }\n";
}

class GtkShieldPanel final : public ShieldPanel {
public:
    GtkShieldPanel(GdkMonitor* monitor, const Screen& screen, const ShieldPalette& palette, const ShieldContent& content,
                   std::weak_ptr<X11ShieldStacking> stacking)
        : window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
          monitor(GDK_MONITOR(g_object_ref(monitor))),
          stacking(std::move(stacking)) {
        g_object_ref_sink(window);
        gtk_window_set_title(GTK_WINDOW(window), "Norvane shield");
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_stick(window);
        // Resizable: a fixed size would be a fixed size hint, which keeps a
        // window manager from fitting the panel to its monitor.
        gtk_window_move(window, screen.x, screen.y);
        gtk_window_set_default_size(window, screen.width, screen.height);
        background = std::make_unique<GtkWindowBackground>(window, colour(palette.background.light),
                                                           colour(palette.background.dark));
        auto* context = gtk_widget_get_style_context(GTK_WIDGET(window));
        gtk_style_context_add_class(context, "norvane-shield");
        gtk_style_context_add_class(context, background->isDark() ? "dark" : "light");
        gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
        g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), this);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(focusLost), this);
        g_signal_connect(window, "visibility-notify-event", G_CALLBACK(covered), this);
        g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);  // only the shield ends it
        // The monitor may change its mode or place while the panel shows.
        g_signal_connect(monitor, "notify::geometry", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             static_cast<GtkShieldPanel*>(data)->fitMonitor();
                         }), this);

        layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 28);
        gtk_widget_set_halign(layout, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(layout, GTK_ALIGN_CENTER);
        gtk_widget_set_margin_start(layout, 40);
        gtk_widget_set_margin_end(layout, 40);
        gtk_widget_set_margin_top(layout, 40);
        gtk_widget_set_margin_bottom(layout, 40);
        gtk_container_add(GTK_CONTAINER(window), layout);
        setContent(content);
    }

    ~GtkShieldPanel() override {
        if (reclaim) g_source_remove(reclaim);
        if (auto guard = stacking.lock(); guard && xid) guard->release(xid);
        g_signal_handlers_disconnect_by_data(window, this);
        g_signal_handlers_disconnect_by_data(monitor, this);
        background.reset();
        gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(window);
        g_object_unref(monitor);  // kept: it may be unplugged while the panel waits to be released
    }

    void orderFront(bool makeKey) override {
        key = makeKey;
        shown = true;
        gtk_window_set_accept_focus(window, makeKey);
        gtk_window_set_focus_on_map(window, makeKey);
        place();
        gtk_widget_show_all(GTK_WIDGET(window));
        gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(GTK_WIDGET(window)), monitorNumber());
        bringForward();
        xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
        if (auto guard = stacking.lock()) guard->protect(xid, [this] { reassert(); });
    }

    void setContent(const ShieldContent& content) override {
        gtk_container_foreach(GTK_CONTAINER(layout), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
                              nullptr);
        if (content.heading) {
            GtkWidget* heading = gtk_label_new(content.heading->c_str());
            gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
            gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
            gtk_style_context_add_class(gtk_widget_get_style_context(heading), "heading");
            gtk_box_pack_start(GTK_BOX(layout), heading, FALSE, FALSE, 0);
        }
        if (!content.buttons.empty()) {
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
            gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
            for (size_t i = 0; i < content.buttons.size(); ++i) {
                const auto& button = content.buttons[i];
                GtkWidget* widget = gtk_button_new_with_label(button.label.c_str());
                gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
                gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
                if (button.primary) gtk_style_context_add_class(gtk_widget_get_style_context(widget), "primary");
                g_object_set_data(G_OBJECT(widget), "norvane-index", GSIZE_TO_POINTER(i));
                g_signal_connect(widget, "clicked", G_CALLBACK(clicked), this);
                gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
                if (button.primary && !firstPrimary) firstPrimary = widget;
            }
            gtk_box_pack_start(GTK_BOX(layout), row, FALSE, FALSE, 0);
        }
        gtk_widget_show_all(layout);
        if (firstPrimary) gtk_widget_grab_focus(firstPrimary);
        firstPrimary = nullptr;
    }

    void orderOut() override {
        shown = false;
        if (reclaim) g_source_remove(reclaim);
        reclaim = 0;
        if (auto guard = stacking.lock(); guard && xid) guard->release(xid);
        gtk_widget_hide(GTK_WIDGET(window));
    }

    GtkWindow* gtkWindow() const { return window; }

private:
    // The monitor's rectangle now, asked of the window manager and, for one
    // that does not fit full-screen windows itself, set on the window.
    void place() {
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(window, area.x, area.y);
        gtk_window_resize(window, area.width, area.height);
    }

    void fitMonitor() {
        if (!shown) return;
        place();
        gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(GTK_WIDGET(window)), monitorNumber());
    }

    // A window manager that started since (one that replaced a crashed one)
    // may not have kept the panel above, on every workspace, full screen and
    // in front: each is asked for again.
    void reassert() {
        if (!shown) return;
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_stick(window);
        fitMonitor();
        bringForward();
    }

    int monitorNumber() const {
        GdkDisplay* display = gdk_monitor_get_display(monitor);
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            if (gdk_display_get_monitor(display, i) == monitor) return i;
        return 0;
    }

    void bringForward() {
        if (!gtk_widget_get_realized(GTK_WIDGET(window))) return;
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
        gdk_window_raise(gdkWindow);
        // The X server's time, so a window manager's focus-stealing prevention
        // sees a current request.
        if (key) gtk_window_present_with_time(window, gdk_x11_get_server_time(gdkWindow));
    }

    void reclaimSoon() {
        if (!shown || reclaim) return;
        reclaim = g_timeout_add(reclaimMilliseconds, +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkShieldPanel*>(data);
            self->reclaim = 0;
            if (self->shown) self->bringForward();
            return G_SOURCE_REMOVE;
        }, this);
    }

    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkShieldPanel*>(data);
        if (event->keyval != GDK_KEY_Escape) return FALSE;
        if (self->onEscape) {
            auto run = self->onEscape;  // a copy: the action may drop this panel
            run();
        }
        return TRUE;
    }

    static gboolean focusLost(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* self = static_cast<GtkShieldPanel*>(data);
        if (self->key) self->reclaimSoon();
        return FALSE;
    }

    static gboolean covered(GtkWidget*, GdkEventVisibility* event, gpointer data) {
        if (event->state != GDK_VISIBILITY_UNOBSCURED) static_cast<GtkShieldPanel*>(data)->reclaimSoon();
        return FALSE;
    }

    static void clicked(GtkButton* button, gpointer data) {
        auto* self = static_cast<GtkShieldPanel*>(data);
        const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "norvane-index"));
        if (self->onPress) {
            auto press = self->onPress;  // a copy: the action may drop this panel
            press(index);
        }
    }

    GtkWindow* window;
    GdkMonitor* monitor;
    GtkWidget* layout = nullptr;
    GtkWidget* firstPrimary = nullptr;
    std::unique_ptr<GtkWindowBackground> background;
    std::weak_ptr<X11ShieldStacking> stacking;
    Window xid = 0;
    bool key = false;
    bool shown = false;
    guint reclaim = 0;
};

}  // namespace

std::unique_ptr<ShieldScreens> GtkShieldScreens::forDisplay(LogSink& log) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) return std::make_unique<GtkShieldScreens>();
    return std::make_unique<UnsupportedShieldScreens>(log);
}

GtkShieldScreens::GtkShieldScreens() : display(gdk_display_get_default()), style(adoptRef(gtk_css_provider_new())) {
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    const auto changed = +[](GdkDisplay*, GdkMonitor*, gpointer data) {
        auto* self = static_cast<GtkShieldScreens*>(data);
        if (self->onScreensChange) self->onScreensChange();
    };
    addedHandler = g_signal_connect(display, "monitor-added", G_CALLBACK(changed), this);
    removedHandler = g_signal_connect(display, "monitor-removed", G_CALLBACK(changed), this);
}

GtkShieldScreens::~GtkShieldScreens() {
    g_signal_handler_disconnect(display, addedHandler);
    g_signal_handler_disconnect(display, removedHandler);
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style.get()));
}

Screen GtkShieldScreens::screenOf(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    char id[32];
    std::snprintf(id, sizeof id, "monitor-%p", static_cast<void*>(monitor));
    return {id, area.x, area.y, area.width, area.height};
}

std::vector<Screen> GtkShieldScreens::screens() const {
    std::vector<Screen> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        out.push_back(screenOf(gdk_display_get_monitor(display, i)));
    return out;
}

std::optional<Screen> GtkShieldScreens::mainScreen() const {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary) return std::nullopt;
    return screenOf(primary);
}

std::unique_ptr<ShieldPanel> GtkShieldScreens::makePanel(const Screen& screen, const ShieldPalette& palette,
                                                         const ShieldContent& content) {
    GdkMonitor* monitor = nullptr;
    for (int i = 0; i < gdk_display_get_n_monitors(display) && !monitor; ++i)
        if (screenOf(gdk_display_get_monitor(display, i)).id == screen.id) monitor = gdk_display_get_monitor(display, i);
    if (!monitor) return nullptr;  // gone since the list was read
    auto sheet = styleSheet("light", palette, false) + styleSheet("dark", palette, true);
    if (sheet != loadedSheet) {  // reloading restyles every window of the screen
        gtk_css_provider_load_from_data(style.get(), sheet.c_str(), -1, nullptr);
        loadedSheet = std::move(sheet);
    }
    return std::make_unique<GtkShieldPanel>(monitor, screen, palette, content, stacking);
}

}  // namespace norvane
