#include "tests/e2e/E2EApp.h"

#include <stdexcept>

namespace norvane {

// One registered application for the whole test process: GTK keeps an
// application exported on the bus until the process ends.
GtkApplication* sharedApplication() {
    static GtkApplication* application = [] {
        auto* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
            const std::string message = error ? error->message : "unknown";
            g_clear_error(&error);
            throw std::runtime_error("cannot register the test application: " + message);
        }
        return app;
    }();
    return application;
}

E2EApp::E2EApp(std::filesystem::path resources) : gtkApplication(sharedApplication()) {
    windows = std::make_unique<GtkWindowFactory>(gtkApplication);
    menu = std::make_unique<GtkMainMenu>(gtkApplication);
    appDelegate = std::make_shared<AppDelegate>(ShellServices{loop, log, webViews, *windows, *menu, settings,
                                                              &contentTypes, std::move(resources),
                                                              [this](const std::string& url) -> std::optional<std::string> {
                                                                  opened.push_back(url);
                                                                  return std::nullopt;
                                                              }});
}

E2EApp::~E2EApp() {
    appDelegate.reset();
    menu.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void E2EApp::launch() {
    appDelegate->applicationWillFinishLaunching();
    appDelegate->applicationDidFinishLaunching();
}

bool E2EApp::spinUntil(const std::function<bool()>& done, double seconds) {
    bool expired = false;
    const guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return done();
}

}  // namespace norvane
