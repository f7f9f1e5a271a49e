// A blocked application's journey on a headless KWin, as on X11: a focus
// session runs; the application comes to the front and is hidden behind the
// layer-shell shield on both outputs; Escape brings Norvane back; "Always
// allow", its confirmation and "Allow" let it in and bring it to the front;
// the session's end lifts the shield. Screenshots of each step go to
// e2e-output/kwin in the build tree.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/blocking/AppBlocker.h"
#include "app/bridge/Bridge.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/desktop/kwin/KWinWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/kwin/HeadlessKWin.h"
#include "tests/e2e/kwin/KWinScreenshot.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane::e2e {
namespace {

const std::filesystem::path shots = NORVANE_E2E_OUTPUT;

class NoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

std::vector<GtkWindow*> mappedShields() {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
        if (title && std::string(title) == "Norvane shield" && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
            out.push_back(GTK_WINDOW(it->data));
    }
    g_list_free(all);
    return out;
}

std::optional<std::string> shieldHeading() {
    for (auto* window : mappedShields()) {
        const auto texts = labels(GTK_WIDGET(window));
        if (!texts.empty()) return texts.front();
    }
    return std::nullopt;
}

bool shieldHasKeyboard() {
    for (auto* window : mappedShields())
        if (gtk_window_is_active(window)) return true;
    return false;
}

GtkWidget* shieldButton(const std::string& label) {
    for (auto* window : mappedShields())
        if (auto* button = findLabelled(GTK_WIDGET(window), GTK_TYPE_BUTTON, label)) return button;
    return nullptr;
}

// Escape as the compositor delivers it to the window with the keyboard.
void pressEscape(GtkWindow* window) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.keyval = GDK_KEY_Escape;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

class KWinJourneyE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folders = new std::filesystem::path(privateDesktopFolders());
        std::ofstream entry(*folders / "data/applications/org.example.Blocked.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Blocked Example\nExec=norvane_test_toplevel\n";
        entry.close();
        kwin = new HeadlessKWin(*folders / "kwin");
        ASSERT_TRUE(kwin->start()) << kwin->log();
        // GTK on KWin's Wayland display: the shields become layer-shell surfaces.
        setenv("GDK_BACKEND", "wayland", 1);
        g_set_prgname("com.wrenfield.app");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }

    void SetUp() override {
        ASSERT_TRUE(kwin && kwin->running());
        workspace = KWinWorkspace::connect(log, NORVANE_KWIN_SCRIPT, {}, headlessKWinOptions());
        ASSERT_TRUE(workspace);
        BlockingState state;
        state.sessionOn = true;
        state.sessionActive = true;
        state.sessionEndsAt = secondsSince1970(clock.now()) + 3600;
        settings.setData(BlockingStore::key, *encodeBlockingState(state));
        ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(ours), "Norvane main");
        gtk_window_set_default_size(GTK_WINDOW(ours), 400, 300);
        gtk_widget_show_all(ours);
        ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(GTK_WINDOW(ours)); }, 15)) << "our window never active";
        blocker = AppBlocker::create({loop, clock, log, settings, *workspace, screens, scripts, days}, picker, filter,
                                     bridge, [this] { gtk_window_present(GTK_WINDOW(ours)); });
    }
    void TearDown() override {
        for (int pid : programs) stop(pid);
        blocker.reset();
        gtk_widget_destroy(ours);
        workspace.reset();
        waitFor([] { return false; }, 0.2);  // the panels go on a later turn
    }

    bool inFront(int pid) {
        const auto front = workspace->frontmostApplication();
        return front && front->processId == pid;
    }
    bool oursInFront() {
        const auto front = workspace->frontmostApplication();
        return front && front->bundleIdentifier == "com.wrenfield.app";
    }
    // Takes pictures until KWin shows what `expected` looks for (it draws a
    // frame after the clients commit theirs), keeps the last one; whether it
    // showed.
    bool shot(const std::string& name, const std::function<bool(GdkPixbuf*)>& expected) {
        GdkPixbuf* last = nullptr;
        const bool shown = waitFor([&] {
            if (last) g_object_unref(last);
            last = captureWorkspace();
            return last && expected(last);
        }, 15);
        EXPECT_TRUE(savePicture(last, shots, name)) << name;
        if (last) g_object_unref(last);
        return shown;
    }
    // The middle of the upper part of each output (the windows open lower left).
    static bool shieldOnBothOutputs(GdkPixbuf* image) {
        const int w = HeadlessKWin::outputWidth;
        return shieldColourAt(image, w / 2, 40) && shieldColourAt(image, w + w / 2, 40);
    }
    static bool noShield(GdkPixbuf* image) {
        const int w = HeadlessKWin::outputWidth;
        return !shieldColourAt(image, w / 2, 40) && !shieldColourAt(image, w + w / 2, 40);
    }

    static inline std::filesystem::path* folders = nullptr;
    static inline HeadlessKWin* kwin = nullptr;
    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    std::unique_ptr<KWinWorkspace> workspace;
    GtkShieldScreens screens;
    NoBrowserScripting scripts;
    SystemDayChanges days;
    NoSheets sheets;
    XdgApplicationFolders appFolders;
    AppPicker picker{[] { return nullptr; }, sheets, appFolders, loop};
    FakeWebFilterController filter;
    Bridge bridge{loop, log};
    GtkWidget* ours = nullptr;
    std::shared_ptr<AppBlocker> blocker;
    std::vector<int> programs;
};

TEST_F(KWinJourneyE2ETest, ABlockedApplicationIsShieldedOnEveryOutputAndReleasedAsOnX11) {
    EXPECT_TRUE(shot("1-norvane-in-front", noShield));
    const int pid = start({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked window"});
    programs.push_back(pid);

    // It comes to the front: hidden and shielded on both outputs, the shield
    // holding the keyboard (KWin had given it to the new window).
    ASSERT_TRUE(waitFor([] { return shieldHeading() == "Blocked Example is blocked"; }, 15))
        << shieldHeading().value_or("no shield");
    EXPECT_EQ(mappedShields().size(), 2u);
    EXPECT_TRUE(waitFor([&] { return !inFront(pid); }, 15)) << "the blocked window stayed in front";
    EXPECT_TRUE(waitFor(shieldHasKeyboard, 15)) << "the shield has no keyboard";
    EXPECT_TRUE(shot("2-shielded", shieldOnBothOutputs)) << "KWin does not show the shield on both outputs";

    // A new window of ours takes the keyboard from the shield (KWin gives it
    // to new windows); the shield, still up over it, takes it back.
    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(dialog), "Norvane dialog");
    bool dialogHadKeyboard = false;
    g_signal_connect(dialog, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer had) {
                         if (gtk_window_is_active(GTK_WINDOW(w))) *static_cast<bool*>(had) = true;
                     }), &dialogHadKeyboard);
    gtk_widget_show_all(dialog);
    ASSERT_TRUE(waitFor([&] { return dialogHadKeyboard; }, 15)) << "KWin never gave the new window the keyboard";
    EXPECT_TRUE(waitFor([&] { return shieldHasKeyboard() && !gtk_window_is_active(GTK_WINDOW(dialog)); }, 15))
        << "the shield did not take the keyboard back";
    EXPECT_EQ(shieldHeading(), "Blocked Example is blocked");
    gtk_widget_destroy(dialog);

    // Escape: back to Norvane.
    auto shields = mappedShields();
    auto keyed = std::find_if(shields.begin(), shields.end(), [](GtkWindow* w) { return gtk_window_is_active(w); });
    ASSERT_NE(keyed, shields.end());
    pressEscape(*keyed);
    EXPECT_TRUE(waitFor([] { return mappedShields().empty(); }, 15));
    EXPECT_TRUE(waitFor([&] { return oursInFront(); }, 15)) << "Norvane did not come to the front";
    EXPECT_TRUE(shot("3-escape-norvane-in-front", noShield));

    // It comes to the front again (as from the task bar); "Always allow"
    // asks first, "Allow" lets it in.
    const auto running = workspace->runningApplications("org.example.Blocked");
    ASSERT_EQ(running.size(), 1u);
    workspace->activate(running.front());
    ASSERT_TRUE(waitFor([] { return shieldButton("Always allow") != nullptr; }, 15));
    gtk_button_clicked(GTK_BUTTON(shieldButton("Always allow")));
    ASSERT_TRUE(waitFor([] { return shieldButton("Allow") != nullptr; }, 15));
    EXPECT_EQ(shieldHeading(), "Always allow Blocked Example while tracking?");
    EXPECT_TRUE(shot("4-always-allow-asks", shieldOnBothOutputs));
    gtk_button_clicked(GTK_BUTTON(shieldButton("Allow")));
    EXPECT_TRUE(waitFor([] { return mappedShields().empty(); }, 15));
    EXPECT_TRUE(waitFor([&] { return inFront(pid); }, 15)) << "the allowed application is not in front";
    const auto& allowed = blocker->state().allowed;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), "org.example.Blocked"), allowed.end());
    EXPECT_TRUE(shot("5-allowed-in-front", noShield));
}

TEST_F(KWinJourneyE2ETest, TheSessionsEndLiftsTheShield) {
    const int pid = start({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked window"});
    programs.push_back(pid);
    ASSERT_TRUE(waitFor([] { return shieldHeading() == "Blocked Example is blocked"; }, 15));
    EXPECT_TRUE(shot("6-session-running", shieldOnBothOutputs));
    blocker->handle("setSessionOn", Json{{"on", false}}, Completion([](Completion::Answer) {}));
    EXPECT_TRUE(waitFor([] { return mappedShields().empty(); }, 15));
    EXPECT_TRUE(shot("7-session-ended", noShield));
}

}  // namespace
}  // namespace norvane::e2e
