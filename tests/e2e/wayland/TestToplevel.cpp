// A stand-in desktop application for the Wayland blocking tests: one GTK 3
// window with the app id and title given, shown until the program is killed.
// GTK 3 makes its Wayland app id from the program name set before gtk_init;
// under GDK_BACKEND=x11 the same name is its WM_CLASS (an XWayland client).
//   norvane_test_toplevel <app-id> <title>
// Prints "shown <pid>" on standard output once the window is mapped.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <app-id> <title>\n", argv[0]);
        return 2;
    }
    g_set_prgname(argv[1]);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[2]);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 320);
    gtk_container_add(GTK_CONTAINER(window), gtk_label_new(argv[2]));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         std::printf("shown %d\n", static_cast<int>(getpid()));
                         std::fflush(stdout);
                         return FALSE;
                     }), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
