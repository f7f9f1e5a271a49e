// The program entry: one GTK application ("com.wrenfield.app", single
// instance), one AppDelegate, the GLib main loop. A second launch of the
// program hands over to the running instance, which shows its window again.
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "app/shell/AppDelegate.h"
#include "platform/linux/BundlePaths.h"
#include "platform/linux/GioContentTypes.h"
#include "platform/linux/GlibMainLoop.h"
#include "platform/linux/GtkMainMenu.h"
#include "platform/linux/GtkMainWindow.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/JsonSettingsStore.h"
#include "platform/linux/WebKitWebView.h"

namespace {

constexpr const char* applicationId = "com.wrenfield.app";

void openWithDefaultHandler(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

// Everything the application is made of. The GTK parts are made at start-up,
// once GTK is initialised, and only in the first instance.
struct Program {
    explicit Program(GtkApplication* application) : application(application) {}

    void startup() {
        // After GTK's own start-up, which would set a capitalised class.
        gdk_set_program_class(applicationId);
        // Closing the last window does not end the application.
        g_application_hold(G_APPLICATION(application));
        settings.emplace(norvane::JsonSettingsStore::defaultFile(), log);
        windows.emplace(application);
        menu.emplace(application);
        delegate = std::make_shared<norvane::AppDelegate>(norvane::ShellServices{
            loop, log, webViews, *windows, *menu, *settings, &contentTypes, norvane::resourcesFolder(),
            openWithDefaultHandler});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }

    GtkApplication* application;
    norvane::GlibMainLoop loop;
    norvane::JournalLogSink log;
    norvane::GioContentTypes contentTypes;
    norvane::WebKitViewFactory webViews;
    std::optional<norvane::JsonSettingsStore> settings;
    std::optional<norvane::GtkWindowFactory> windows;
    std::optional<norvane::GtkMainMenu> menu;
    std::shared_ptr<norvane::AppDelegate> delegate;
};

}  // namespace

int main(int argc, char** argv) {
    // WM_CLASS, the application id and the desktop file all name the program
    // the same way, so the desktop matches its windows to its launcher.
    g_set_prgname(applicationId);
    GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN);
    // Lives until the process ends: nothing is torn down before that, so the
    // window and its page are never destroyed under GTK's feet during exit.
    auto* program = new Program(application);

    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Program*>(data)->startup();
                     }),
                     program);
    // The first launch activates too, with its window already shown; a later
    // launch re-opens this instance's window.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto& delegate = *static_cast<Program*>(data)->delegate;
                         auto* window = delegate.window();
                         delegate.applicationShouldHandleReopen(window && window->isVisible());
                     }),
                     program);
    g_signal_connect(application, "open", G_CALLBACK(+[](GApplication*, gpointer, gint, gchar*, gpointer data) {
                         static_cast<Program*>(data)->delegate->applicationOpenURLs();
                     }),
                     program);
    g_signal_connect(application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                         if (auto& delegate = static_cast<Program*>(data)->delegate) delegate->applicationWillTerminate();
                     }),
                     program);
    return g_application_run(G_APPLICATION(application), argc, argv);
}
