#include "platform/linux/desktop/GtkShieldScreens.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <string>

#include "platform/linux/desktop/GtkShieldPanel.h"
#include "platform/linux/desktop/LayerShellPlacement.h"
#include "platform/linux/desktop/UnsupportedShieldScreens.h"

namespace norvane {
namespace {

// Another window took the keyboard or covered the panel: it comes back after
// this pause, so a window manager's own focus dance settles first.
constexpr guint reclaimMilliseconds = 120;

// An X11 panel: full screen on its monitor, kept above, on every workspace,
// raised and focused again when covered, above override-redirect windows.
class X11Placement final : public ShieldPlacement {
public:
    explicit X11Placement(std::weak_ptr<X11ShieldStacking> stacking) : stacking(std::move(stacking)) {}

    ~X11Placement() override {
        if (reclaim) g_source_remove(reclaim);
        if (auto guard = stacking.lock(); guard && xid) guard->release(xid);
        if (window) g_signal_handlers_disconnect_by_data(window, this);
        if (monitor) g_signal_handlers_disconnect_by_data(monitor, this);
    }

    void attach(GtkWindow* panel, GdkMonitor* screen) override {
        window = panel;
        monitor = screen;
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_stick(window);
        // Resizable: a fixed size would be a fixed size hint, which keeps a
        // window manager from fitting the panel to its monitor.
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(window, area.x, area.y);
        gtk_window_set_default_size(window, area.width, area.height);
        gtk_widget_add_events(GTK_WIDGET(window), GDK_VISIBILITY_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
        g_signal_connect(window, "focus-out-event", G_CALLBACK(focusLost), this);
        g_signal_connect(window, "visibility-notify-event", G_CALLBACK(covered), this);
        // The monitor may change its mode or place while the panel shows.
        g_signal_connect(monitor, "notify::geometry", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                             static_cast<X11Placement*>(data)->fitMonitor();
                         }), this);
    }

    void beforeShow(bool makeKey) override {
        key = makeKey;
        shown = true;
        place();
    }

    void afterShow() override {
        gtk_window_fullscreen_on_monitor(window, gtk_widget_get_screen(GTK_WIDGET(window)), monitorNumber());
        bringForward();
        xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
        if (auto guard = stacking.lock()) guard->protect(xid, [this] { reassert(); });
    }

    void hidden() override {
        shown = false;
        if (reclaim) g_source_remove(reclaim);
        reclaim = 0;
        if (auto guard = stacking.lock(); guard && xid) guard->release(xid);
    }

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
            auto* self = static_cast<X11Placement*>(data);
            self->reclaim = 0;
            if (self->shown) self->bringForward();
            return G_SOURCE_REMOVE;
        }, this);
    }

    static gboolean focusLost(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* self = static_cast<X11Placement*>(data);
        if (self->key) self->reclaimSoon();
        return FALSE;
    }

    static gboolean covered(GtkWidget*, GdkEventVisibility* event, gpointer data) {
        if (event->state != GDK_VISIBILITY_UNOBSCURED) static_cast<X11Placement*>(data)->reclaimSoon();
        return FALSE;
    }

    GtkWindow* window = nullptr;
    GdkMonitor* monitor = nullptr;
    std::weak_ptr<X11ShieldStacking> stacking;
    Window xid = 0;
    bool key = false;
    bool shown = false;
    guint reclaim = 0;
};

}  // namespace

std::unique_ptr<ShieldScreens> GtkShieldScreens::forDisplay(LogSink& log) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && (GDK_IS_X11_DISPLAY(display) || LayerShellPlacement::supported()))
        return std::make_unique<GtkShieldScreens>();
    return std::make_unique<UnsupportedShieldScreens>(log);
}

GtkShieldScreens::GtkShieldScreens()
    : display(gdk_display_get_default()),
      overlay(LayerShellPlacement::supported()),
      style(adoptRef(gtk_css_provider_new())) {
    if (!overlay) stacking = X11ShieldStacking::connect();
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
    auto sheet = GtkShieldPanel::styleSheet(palette);
    if (sheet != loadedSheet) {  // reloading restyles every window of the screen
        gtk_css_provider_load_from_data(style.get(), sheet.c_str(), -1, nullptr);
        loadedSheet = std::move(sheet);
    }
    std::unique_ptr<ShieldPlacement> placement;
    if (overlay) placement = std::make_unique<LayerShellPlacement>();
    else placement = std::make_unique<X11Placement>(stacking);
    return std::make_unique<GtkShieldPanel>(monitor, palette, content, std::move(placement));
}

}  // namespace norvane
