/*
 * Makes a GTK window a full-output overlay surface through gtk-layer-shell. supported() is asked
 * first, attach() then sets what stays the same for the panel's life, and beforeShow() sets the
 * keyboard mode for each showing.
 */
#include "platform/linux/desktop/LayerShellPlacement.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

namespace norvane {

bool LayerShellPlacement::supported() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
}

void LayerShellPlacement::attach(GtkWindow* panel, GdkMonitor* monitor) {
    window = panel;
    // Before the window is realized: it then never becomes an ordinary toplevel.
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, "norvane-shield");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_monitor(window, monitor);
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM})
        gtk_layer_set_anchor(window, edge, TRUE);
    gtk_layer_set_exclusive_zone(window, -1);
    // Takes no keyboard until beforeShow() learns whether this panel is the key one.
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

// Needs attach() to have run: `window` is null until then.
void LayerShellPlacement::beforeShow(bool key) {
    gtk_layer_set_keyboard_mode(window, key ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE
                                            : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

}  // namespace norvane
