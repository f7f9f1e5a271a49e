#include "platform/linux/shell/GtkMainWindow.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cassert>

#include "platform/linux/shell/WebKitWebView.h"

namespace norvane {

namespace {

// How much of a restored window must be on a screen for the user to reach its
// title bar; less than this and the window is centred instead.
constexpr int reachableWidth = 64;
constexpr int reachableHeight = 32;

bool knowsWindowPositions(GtkWindow* window) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))); }

}  // namespace

GtkMainWindow::GtkMainWindow(GtkApplication* application, GtkWidget* content, const Spec& spec)
    : window(GTK_WINDOW(gtk_application_window_new(application))),
      header(GTK_HEADER_BAR(gtk_header_bar_new())),
      content(content) {
    g_object_ref_sink(window);
    gtk_header_bar_set_show_close_button(header, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header));
    gtk_widget_show(GTK_WIDGET(header));
    toolbarItems = std::make_unique<GtkHeaderToolbar>(header);
    backgroundColour = std::make_unique<GtkWindowBackground>(window, spec.lightBackground, spec.darkBackground);
    setTitle(spec.title);

    GdkGeometry minimum{};
    minimum.min_width = spec.minimumWidth;
    minimum.min_height = spec.minimumHeight;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    // The first size is the content's (the title bar and menu bar come on top
    // of it): ask for it until the window is on screen, then let it go so the
    // user can make the window smaller.
    gtk_widget_set_size_request(content, spec.width, spec.height);
    gtk_container_add(GTK_CONTAINER(window), content);
    gtk_widget_show(content);

    // Closing hides: the window and its page live on for the next re-open.
    using Delete = gboolean (*)(GtkWidget*, GdkEvent*, gpointer);
    const Delete onDelete = [](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        if (self->onClose) self->onClose();
        // A hidden window has no position; the window manager would place it
        // anew when it comes back. Remember where it was.
        self->positionWhenHidden = self->frame();
        gtk_widget_hide(widget);
        return TRUE;
    };
    deleteHandler = g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    using Configure = gboolean (*)(GtkWidget*, GdkEvent*, gpointer);
    const Configure onConfigure = [](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        if (self->onFrameChange) self->onFrameChange();
        return FALSE;
    };
    configureHandler = g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), this);
    using Map = gboolean (*)(GtkWidget*, GdkEvent*, gpointer);
    const Map onMapped = [](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        static_cast<GtkMainWindow*>(data)->releaseInitialContentSize();
        return FALSE;
    };
    mapHandler = g_signal_connect(window, "map-event", G_CALLBACK(onMapped), this);
}

GtkMainWindow::~GtkMainWindow() {
    g_signal_handler_disconnect(window, deleteHandler);
    g_signal_handler_disconnect(window, configureHandler);
    if (mapHandler) g_signal_handler_disconnect(window, mapHandler);
    backgroundColour.reset();
    toolbarItems.reset();
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
}

void GtkMainWindow::releaseInitialContentSize() {
    if (!holdsInitialContentSize) return;
    holdsInitialContentSize = false;
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_widget_set_size_request(content, -1, -1);
    // Keep the size it opened with; only the lower bound goes.
    gtk_window_resize(window, width, height);
}

void GtkMainWindow::setTitle(const std::string& title) {
    gtk_window_set_title(window, title.c_str());
    gtk_header_bar_set_title(header, title.c_str());
}

void GtkMainWindow::present() {
    if (!isVisible() && positionWhenHidden && positionWhenHidden->x && positionWhenHidden->y)
        gtk_window_move(window, *positionWhenHidden->x, *positionWhenHidden->y);
    positionWhenHidden.reset();
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

bool GtkMainWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window)); }

bool GtkMainWindow::isOnScreen() const {
    if (!isVisible()) return false;
    // The window manager's word: iconified is in the taskbar, not on screen.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

MainWindow::Frame GtkMainWindow::frame() const {
    Frame frame;
    gtk_window_get_size(window, &frame.width, &frame.height);
    if (knowsWindowPositions(window)) {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        frame.x = x;
        frame.y = y;
    }
    return frame;
}

void GtkMainWindow::setFrame(const Frame& frame) {
    // A saved frame replaces the first content size.
    holdsInitialContentSize = false;
    gtk_widget_set_size_request(content, -1, -1);
    gtk_window_set_default_size(window, frame.width, frame.height);
    gtk_window_resize(window, frame.width, frame.height);
    if (frame.x && frame.y && knowsWindowPositions(window) && isShownOnSomeScreen(frame)) {
        gtk_window_move(window, *frame.x, *frame.y);
    } else {
        center();
    }
}

void GtkMainWindow::center() { gtk_window_set_position(window, GTK_WIN_POS_CENTER); }

bool GtkMainWindow::isShownOnSomeScreen(const Frame& frame) const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        const int overlapWidth = std::min(area.x + area.width, *frame.x + frame.width) - std::max(area.x, *frame.x);
        const int overlapHeight = std::min(area.y + area.height, *frame.y + frame.height) - std::max(area.y, *frame.y);
        if (overlapWidth >= reachableWidth && overlapHeight >= reachableHeight) return true;
    }
    return false;
}

std::unique_ptr<MainWindow> GtkWindowFactory::makeMainWindow(WebView& content, const MainWindow::Spec& spec) {
    auto* view = dynamic_cast<WebKitView*>(&content);
    assert(view && "web views come from the WebKit factory");
    return std::make_unique<GtkMainWindow>(application, view->widget(), spec);
}

}  // namespace norvane
