// The program entry: one GTK application ("com.wrenfield.app", single
// instance), one AppDelegate, the GLib main loop.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "app/shell/AppDelegate.h"
#include "platform/linux/BundlePaths.h"
#include "platform/linux/GioContentTypes.h"
#include "platform/linux/GlibMainLoop.h"
#include "platform/linux/GtkMainWindow.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/WebKitWebView.h"

namespace {

// Software GL under Xvfb and some drivers paints WebKit's accelerated layers
// blank; compositing off is the known workaround. A value the user set wins.
void applyEnvironmentWorkarounds() { setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0); }

void openWithDefaultHandler(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

struct Program {
    norvane::GlibMainLoop loop;
    norvane::JournalLogSink log;
    norvane::GioContentTypes contentTypes;
    norvane::WebKitViewFactory webViews;
    std::unique_ptr<norvane::GtkWindowFactory> windows;
    std::shared_ptr<norvane::AppDelegate> delegate;
};

}  // namespace

int main(int argc, char** argv) {
    applyEnvironmentWorkarounds();
    GtkApplication* application = gtk_application_new("com.wrenfield.app", G_APPLICATION_HANDLES_OPEN);
    g_set_prgname("com.wrenfield.app");
    Program program;
    program.windows = std::make_unique<norvane::GtkWindowFactory>(application);
    program.delegate = std::make_shared<norvane::AppDelegate>(norvane::ShellServices{
        program.loop, program.log, program.webViews, *program.windows, &program.contentTypes,
        norvane::resourcesFolder(), openWithDefaultHandler});

    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication* app, gpointer data) {
                         auto* self = static_cast<Program*>(data);
                         // Closing the last window does not end the application.
                         g_application_hold(app);
                         self->delegate->applicationWillFinishLaunching();
                         self->delegate->applicationDidFinishLaunching();
                     }),
                     &program);
    // A later launch of the program re-opens this instance's window.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* self = static_cast<Program*>(data);
                         auto* window = self->delegate->window();
                         self->delegate->applicationShouldHandleReopen(window && window->isVisible());
                     }),
                     &program);
    g_signal_connect(application, "open", G_CALLBACK(+[](GApplication*, gpointer, gint, gchar*, gpointer data) {
                         static_cast<Program*>(data)->delegate->applicationOpenURLs();
                     }),
                     &program);
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return status;
}
