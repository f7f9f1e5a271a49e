#pragma once
// A blocker on the real desktop without the web page: the X11 workspace, the
// GTK shield and a running focus session that blocks every application but
// this one, with a plain GTK window of ours in front. For the tests of what
// the desktop does around a blocked application (its windows, the shield's
// place in the stacking order, the window manager).
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/blocking/AppBlocker.h"
#include "app/bridge/Bridge.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/desktop/x11/X11Workspace.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane::e2e {

class NoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

class DesktopBlocker {
public:
    DesktopBlocker();
    ~DesktopBlocker();

    // Starts a test application (norvane_test_window, or a copy of it) with
    // the options given; the X id of its first window, once it exists.
    std::string launch(const std::string& instance, const std::string& title,
                       const std::vector<std::string>& options = {}, const std::string& program = NORVANE_TEST_WINDOW);
    // Every window of the class, in the order xdotool finds them.
    static std::vector<std::string> windowsOf(const std::string& instance);
    // Whether the shield shows and its heading (the main screen's panel).
    bool shieldShown() const { return blocker->shield().isShown(); }
    std::optional<std::string> shieldHeading() const;
    bool shieldHasKeyboard() const;
    // The X ids of the shield's windows on screen.
    static std::vector<unsigned long> shieldWindows();
    // Our own window comes to the front and holds the keyboard.
    bool bringOursToFront();

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    std::unique_ptr<X11Workspace> workspace = X11Workspace::connect(log);
    GtkShieldScreens screens;
    NoBrowserScripting scripts;
    SystemDayChanges days;
    NoSheets sheets;
    XdgApplicationFolders folders;
    AppPicker picker{[] { return nullptr; }, sheets, folders, loop};
    FakeWebFilterController filter;
    Bridge bridge{loop, log};
    GtkWidget* ours = nullptr;  // "Norvane main", a window of this process
    std::shared_ptr<AppBlocker> blocker;
    std::vector<int> programs;
};

}  // namespace norvane::e2e
