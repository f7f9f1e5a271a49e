/*
 * Answers whether the application is in front, and brings it there, by walking GTK's current
 * toplevel windows on each call, with no state of its own.
 */
#include "platform/linux/shell/GtkApplicationActivation.h"

#include <gtk/gtk.h>

namespace norvane {

bool GtkApplicationActivation::isActive() const {
    GList* windows = gtk_window_list_toplevels();
    bool active = false;
    for (GList* it = windows; it && !active; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        // Dialogs count here too, unlike in activate.
        active = gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_is_active(window);
    }
    // Only the list belongs to the caller; the windows in it do not.
    g_list_free(windows);
    return active;
}

void GtkApplicationActivation::activate() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        // The first visible ordinary window: not a menu, tooltip or dialog.
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
            !gtk_window_get_transient_for(window)) {
            // With no matching window nothing happens.
            gtk_window_present(window);
            break;
        }
    }
    g_list_free(windows);
}

}  // namespace norvane
