#pragma once
// A blocker on a GNOME Shell without the web page: our extension's workspace
// and shield, and a running focus session that blocks every application but
// this one. With `ownWindow`, a plain GTK window of ours ("Norvane main")
// stands for the application's window (GTK must be initialised on the
// Shell's Wayland display first).
#include <gtk/gtk.h>

#include <memory>

#include "app/blocking/AppBlocker.h"
#include "app/bridge/Bridge.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/gnome/GnomeShieldScreens.h"
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane::e2e {

class GnomeNoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

class GnomeBlocker {
public:
    explicit GnomeBlocker(bool ownWindow, int64_t sessionSeconds = 3600) {
        BlockingState state;
        state.sessionOn = true;
        state.sessionActive = true;
        state.sessionEndsAt = secondsSince1970(clock.now()) + sessionSeconds;
        settings.setData(BlockingStore::key, *encodeBlockingState(state));
        if (ownWindow) {
            ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(ours), "Norvane main");
            gtk_window_set_default_size(GTK_WINDOW(ours), 400, 300);
            gtk_widget_show_all(ours);
        }
        blocker = AppBlocker::create({loop, clock, log, settings, workspace, screens, scripts, days}, picker, filter,
                                     bridge, [this] { showOurs(); });
    }

    ~GnomeBlocker() {
        blocker.reset();
        if (ours) gtk_widget_destroy(ours);
    }

    // What the application does to come forward: its window, activated
    // through the Shell (a Wayland client cannot raise itself).
    void showOurs() {
        if (!ours) return;
        gtk_window_present(GTK_WINDOW(ours));
        workspace.activate({"com.wrenfield.app", "Norvane", true, ::getpid()});
    }

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    std::shared_ptr<GnomeShellBus> bus = GnomeShellBus::connect();
    GnomeWorkspace workspace{bus, log, std::nullopt};
    GnomeShieldScreens screens{bus};
    NoBrowserScripting scripts;
    SystemDayChanges days;
    GnomeNoSheets sheets;
    XdgApplicationFolders folders;
    AppPicker picker{[] { return nullptr; }, sheets, folders, loop};
    FakeWebFilterController filter;
    Bridge bridge{loop, log};
    GtkWidget* ours = nullptr;
    std::shared_ptr<AppBlocker> blocker;
};

}  // namespace norvane::e2e
