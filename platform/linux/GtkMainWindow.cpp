#include "platform/linux/GtkMainWindow.h"

#include <cassert>

#include "platform/linux/WebKitWebView.h"

namespace norvane {

GtkMainWindow::GtkMainWindow(GtkApplication* application, GtkWidget* content, const Spec& spec)
    : window(GTK_WINDOW(gtk_application_window_new(application))) {
    g_object_ref_sink(window);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry minimum{};
    minimum.min_width = spec.minimumWidth;
    minimum.min_height = spec.minimumHeight;
    gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), content);
    // Closing hides: the window and its page live on for the next re-open.
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    gtk_widget_show(content);
}

GtkMainWindow::~GtkMainWindow() {
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
}

void GtkMainWindow::setTitle(const std::string& title) { gtk_window_set_title(window, title.c_str()); }

void GtkMainWindow::present() {
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present(window);
}

bool GtkMainWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window)); }

std::unique_ptr<MainWindow> GtkWindowFactory::makeMainWindow(WebView& content, const MainWindow::Spec& spec) {
    auto* view = dynamic_cast<WebKitView*>(&content);
    assert(view && "web views come from the WebKit factory");
    return std::make_unique<GtkMainWindow>(application, view->widget(), spec);
}

}  // namespace norvane
