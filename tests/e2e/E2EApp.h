#pragma once
// The real application shell (GTK window, WebKitGTK view, bridge, bundle
// scheme) started inside a test process with a test bundle and test plugins.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "platform/linux/shell/GioContentTypes.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/shell/GtkMainMenu.h"
#include "platform/linux/shell/GtkMainWindow.h"
#include "platform/linux/system/JournalLogSink.h"
#include "platform/linux/shell/WebKitWebView.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {

// The GtkApplication of the test process, registered once (GTK keeps it on
// the bus until the process ends, so a second one cannot be).
GtkApplication* sharedApplication();

class E2EApp {
public:
    // `resources` holds web/ with the test pages.
    explicit E2EApp(std::filesystem::path resources = NORVANE_E2E_BUNDLE);
    ~E2EApp();

    AppDelegate& delegate() { return *appDelegate; }
    Bridge& bridge() { return appDelegate->bridge(); }
    GtkApplication* application() const { return gtkApplication; }
    void launch();
    // Turns the main loop until `done` or the deadline passes.
    bool spinUntil(const std::function<bool()>& done, double seconds = 30);

    GlibMainLoop loop;
    JournalLogSink log;
    MemorySettingsStore settings;
    std::vector<std::string> opened;  // what went to the default handler
    std::filesystem::path downloads;  // where the view saves downloads (none: they fail)

private:
    GtkApplication* gtkApplication = nullptr;
    GioContentTypes contentTypes;
    WebKitViewFactory webViews{[this] { return downloads; }};
    std::unique_ptr<GtkWindowFactory> windows;
    std::unique_ptr<GtkMainMenu> menu;
    std::shared_ptr<AppDelegate> appDelegate;
};

}  // namespace norvane
