// Blocking on a headless sway with two outputs: the wlroots workspace follows
// the front toplevel through foreign-toplevel management and names it with
// sway's pid, the blocker moves a blocked application to the scratchpad and
// covers both outputs with layer-shell shields, and the shield's keys and
// buttons work as on X11. The test process is the Norvane side (its own GTK
// window stands for the main window); the blocked applications are
// norvane_test_toplevel, natively or through XWayland. Keys go in with wtype,
// the user's switching to a window through swaymsg.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/blocking/AppBlocker.h"
#include "app/bridge/Bridge.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/desktop/InstalledDesktopEntries.h"
#include "platform/linux/desktop/wlroots/SwayMessages.h"
#include "platform/linux/desktop/wlroots/WlrootsWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/wayland/SwaySession.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane::e2e {

// Started by main() before GTK, which needs the compositor to exist.
extern SwaySession* sway;
// The test applications' own programs (copies of norvane_test_toplevel named
// after their app ids); a toplevel with any other app id runs the original.
extern std::filesystem::path programFolder;

namespace {

class NoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

// sway's view of a process's window.
std::optional<sway::TreeWindow> viewOf(int pid) {
    const auto tree = sway->message("-t get_tree -r");
    if (!tree) return std::nullopt;
    const auto views = sway::parseTree(*tree);
    if (!views) return std::nullopt;
    for (const auto& view : *views)
        if (view.processId == pid) return view;
    return std::nullopt;
}

class SwayBlockingE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(workspace) << "sway offers no foreign-toplevel manager";
        ASSERT_TRUE(screens.layerShell()) << "the shields are not layer-shell surfaces";
        BlockingState state;
        state.sessionOn = true;
        state.sessionActive = true;
        state.sessionEndsAt = secondsSince1970(clock.now()) + 3600;
        settings.setData(BlockingStore::key, *encodeBlockingState(state));
        ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(ours), "Norvane main");
        gtk_window_set_default_size(GTK_WINDOW(ours), 400, 300);
        blocker = AppBlocker::create({loop, clock, log, settings, *workspace, screens, scripts, days}, picker, filter,
                                     bridge, [this] { gtk_window_present(GTK_WINDOW(ours)); });
        gtk_widget_show_all(ours);
        ASSERT_TRUE(waitFor([&] { return norvaneActive(); })) << "our window never became active";
    }

    void TearDown() override {
        for (int pid : programs) stop(pid);
        blocker.reset();
        gtk_widget_destroy(ours);
        waitFor([] { return false; }, 0.2);  // the panels go on a later turn of the loop
    }

    // Starts the test toplevel with an app id; its pid once sway shows it.
    int launch(const std::string& appId, const std::string& title, bool xwayland = false) {
        const auto own = programFolder / appId;
        std::vector<std::string> argv{std::filesystem::exists(own) ? own.string() : std::string(NORVANE_TEST_TOPLEVEL), appId, title};
        if (xwayland) {
            const auto display = sway->xDisplay();
            EXPECT_TRUE(display) << "no XWayland";
            argv.insert(argv.begin(), {"env", "GDK_BACKEND=x11", "DISPLAY=" + display.value_or(":0")});
        }
        const int pid = start(argv);
        programs.push_back(pid);
        EXPECT_TRUE(waitFor([&] { return viewOf(pid).has_value(); })) << appId << " never showed";
        return pid;
    }
    // What a user's switching to the window does.
    void bringToFront(int pid) { sway->message("'[pid=" + std::to_string(pid) + "] focus'"); }
    bool hidden(int pid) {
        const auto view = viewOf(pid);
        return view && view->inScratchpad;
    }
    bool inFront(int pid) {
        const auto view = viewOf(pid);
        return view && view->focused && !view->inScratchpad;
    }

    std::vector<GtkWidget*> shieldPanels() {
        std::vector<GtkWidget*> out;
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            if (title && std::string(title) == "Norvane shield" && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                out.push_back(GTK_WIDGET(it->data));
        }
        g_list_free(all);
        return out;
    }
    std::optional<std::string> shieldHeading() {
        for (auto* panel : shieldPanels())
            if (const auto texts = labels(panel); !texts.empty()) return texts.front();
        return std::nullopt;
    }
    bool shieldReads(const std::string& heading) { return shieldHeading() == heading; }
    // Every output covered, the main one with the keyboard.
    bool shieldCoversBothOutputs() {
        const auto panels = shieldPanels();
        return panels.size() == 2 && gdk_display_get_n_monitors(gdk_display_get_default()) == 2;
    }
    bool shieldHasKeyboard() {
        for (auto* panel : shieldPanels())
            if (gtk_window_is_active(GTK_WINDOW(panel))) return true;
        return false;
    }
    void pressEscape() {
        ASSERT_TRUE(waitFor([&] { return shieldHasKeyboard(); }, 10)) << "the shield never got the keyboard";
        key("Escape");
    }
    // Headless sway has no pointer to click with, and wtype's keyboards
    // (one keymap each) leave GTK's key bindings looking up stale key codes:
    // the press is the button's own signal, once the panel has the keyboard.
    // Escape, which the panel reads itself, is a real key.
    void pressShieldButton(const std::string& label) {
        GtkWidget* button = nullptr;
        for (auto* panel : shieldPanels())
            if (!button) button = findLabelled(panel, GTK_TYPE_BUTTON, label);
        ASSERT_TRUE(button) << label;
        ASSERT_TRUE(waitFor([&] { return shieldHasKeyboard(); }, 10)) << "the shield never got the keyboard";
        gtk_button_clicked(GTK_BUTTON(button));
    }
    // A key from a virtual keyboard of its own (the session keeps another
    // one on the seat, so the keyboard focus is there before it).
    static void key(const std::string& name) { output("wtype -k " + name); }
    bool norvaneActive() { return gtk_window_is_active(GTK_WINDOW(ours)); }
    void snap(const std::string& name) {
        waitFor([] { return false; }, 0.3);  // let sway draw the last frame
        sway->screenshot(NORVANE_E2E_OUTPUT, name);
    }

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    std::unique_ptr<WlrootsWorkspace> workspace = WlrootsWorkspace::connect(log);
    GtkShieldScreens screens;
    NoBrowserScripting scripts;
    SystemDayChanges days;
    NoSheets sheets;
    XdgApplicationFolders folders;
    AppPicker picker{[] { return nullptr; }, sheets, folders, loop};
    FakeWebFilterController filter;
    Bridge bridge{loop, log};
    GtkWidget* ours = nullptr;
    std::shared_ptr<AppBlocker> blocker;
    std::vector<int> programs;
};

TEST_F(SwayBlockingE2ETest, SessionHidesAndShieldsTheFrontToplevelAndTheShieldAnswers) {
    // A new window comes to the front as it opens: hidden and shielded.
    const int writer = launch("org.example.TestWriter", "Writer document");
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); })) << shieldHeading().value_or("none");
    EXPECT_TRUE(waitFor([&] { return hidden(writer); })) << "not moved to the scratchpad";
    EXPECT_TRUE(shieldCoversBothOutputs()) << shieldPanels().size() << " panels";
    EXPECT_EQ(blocker->shield().appId(), "org.example.TestWriter");
    snap("sway-1-shield-over-test-writer");

    // Escape: the shield goes, Norvane is active.
    pressEscape();
    EXPECT_TRUE(waitFor([&] { return shieldPanels().empty(); })) << "Escape left the shield";
    EXPECT_TRUE(waitFor([&] { return norvaneActive(); })) << "Norvane is not active";
    snap("sway-2-back-to-norvane");

    // Switched to again: "Always allow" asks first, "Allow" allows and activates it.
    bringToFront(writer);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); }));
    EXPECT_TRUE(waitFor([&] { return hidden(writer); }));
    pressShieldButton("Always allow");
    ASSERT_TRUE(waitFor([&] { return shieldReads("Always allow Test Writer while tracking?"); }));
    snap("sway-3-always-allow-confirmation");
    pressShieldButton("Allow");
    EXPECT_TRUE(waitFor([&] { return shieldPanels().empty(); }));
    EXPECT_TRUE(waitFor([&] { return inFront(writer); })) << "the allowed application is not in front";
    EXPECT_EQ(blocker->state().allowed, std::vector<std::string>{"org.example.TestWriter"});
    snap("sway-4-allowed-and-active");

    // The session's end lifts the shield by itself.
    Completion ended([](Completion::Answer) {});
    blocker->handle("setSession", {{"active", true}, {"endsAt", (secondsSince1970(clock.now()) + 3) * 1000}},
                    std::move(ended));
    launch("org.example.OtherTool", "Tool window");
    ASSERT_TRUE(waitFor([&] { return shieldReads("Other Tool is blocked"); }));
    // The writer, allowed, gets the activation as the tool goes: the shield stays.
    waitFor([] { return false; }, 1);
    EXPECT_TRUE(shieldReads("Other Tool is blocked")) << "the shield went before the session ended";
    snap("sway-5-shield-before-the-session-ends");
    EXPECT_TRUE(waitFor([&] { return shieldPanels().empty(); }, 15)) << "the session ended and the shield stayed";
}

TEST_F(SwayBlockingE2ETest, AToplevelClaimingOurIdOrADesktopComponentsIsStillBlocked) {
    const struct {
        const char* appId;
        const char* heading;
    } claims[] = {{"com.wrenfield.app", "com.wrenfield.app is blocked"},
                  {"org.gnome.Nautilus", "org.gnome.Nautilus is blocked"}};
    for (const auto& claim : claims) {
        const int pid = launch(claim.appId, "Impostor");
        EXPECT_TRUE(waitFor([&] { return shieldReads(claim.heading); })) << shieldHeading().value_or("none");
        EXPECT_TRUE(waitFor([&] { return hidden(pid); })) << claim.appId;
        // Named by what its process is (its program), never as what it claims.
        const auto covered = blocker->shield().appId().value_or("");
        EXPECT_FALSE(covered.empty());
        EXPECT_FALSE(isNeverBlocked(covered)) << covered;
        snap(std::string("sway-6-claiming-") + claim.appId);
        pressEscape();
        EXPECT_TRUE(waitFor([&] { return shieldPanels().empty(); }));
    }
    // Our own window, named by sway's pid, is never blocked.
    EXPECT_TRUE(waitFor([&] { return norvaneActive(); }));
    std::optional<RunningApplication> front;
    ASSERT_TRUE(waitFor([&] { return (front = workspace->frontmostApplication()).has_value(); }))
        << "no activated toplevel";
    EXPECT_EQ(front->bundleIdentifier, "com.wrenfield.app");
    EXPECT_EQ(front->processId, getpid());
    EXPECT_TRUE(shieldPanels().empty());
}

// sway's tree says which process a view is; a toplevel is matched to its view
// by app id and title, and both are the client's own words. An impostor that
// copies our main window's app id and title, once moved to the scratchpad
// (which comes first in sway's tree), is the first view that fits our
// window when the toplevels are named again while ours is not the activated
// one (after the identity cache was dropped: any change to the desktop
// entries drops it). Our window is then named after the impostor's process,
// and the impostor's toplevel, matched to the view that is left, after ours:
// our own process id, never blocked, for the window's life.
TEST_F(SwayBlockingE2ETest, AnImpostorWithOurAppIdAndTitleNeverGetsOurProcess) {
    const int impostor = launch("com.wrenfield.app", "Norvane main");
    ASSERT_TRUE(waitFor([&] { return shieldReads("com.wrenfield.app is blocked"); }))
        << shieldHeading().value_or("none");
    ASSERT_TRUE(waitFor([&] { return hidden(impostor); }));
    pressEscape();
    ASSERT_TRUE(waitFor([&] { return shieldPanels().empty() && norvaneActive(); }));

    // Another blocked application in front: while its shield holds the
    // keyboard, no toplevel is the activated one.
    const int tool = launch("org.example.OtherTool", "Tool");
    ASSERT_TRUE(waitFor([&] { return shieldReads("Other Tool is blocked"); })) << shieldHeading().value_or("none");
    ASSERT_TRUE(waitFor([&] { return hidden(tool); }));

    // Any program of the user can add a desktop entry: the workspace reads
    // the entries again and forgets every name.
    InstalledDesktopEntries watcher(XdgApplicationFolders().folders());
    bool reread = false;
    watcher.onChange = [&] { reread = true; };
    std::ofstream(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications" / "org.example.Planted.desktop")
        << "[Desktop Entry]\nType=Application\nName=Planted\nExec=true\n";
    ASSERT_TRUE(waitFor([&] { return reread; })) << "the entries were not read again";
    // Named again, as the blocker does when it looks for an application's windows.
    ASSERT_TRUE(waitFor([&] {
        const unsigned before = workspace->namings();
        (void)workspace->runningApplications("org.example.OtherTool");
        return workspace->namings() > before;
    })) << "the workspace never named its toplevels again";

    // Escape brings our window back, free: it is still named ours (had the
    // impostor's view been taken for it, our own window is now "the
    // impostor", shielded each time it comes to the front, and the impostor's
    // toplevel carries our process id: never blocked).
    pressEscape();
    const bool free = waitFor([&] { return shieldPanels().empty() && norvaneActive(); }, 5);
    snap("sway-8-impostor-with-our-title");
    EXPECT_TRUE(free) << "after Escape our own window is covered: " << shieldHeading().value_or("no shield");
    EXPECT_FALSE(hidden(getpid())) << "our own window was moved to the scratchpad";
    if (const auto front = workspace->frontmostApplication(); front && norvaneActive()) {
        EXPECT_EQ(front->bundleIdentifier, "com.wrenfield.app");
        EXPECT_EQ(front->processId, getpid());
    }
}

TEST_F(SwayBlockingE2ETest, AnXWaylandWindowIsNamedAndHiddenByTheSameBackEnd) {
    const int tool = launch("org.example.OtherTool", "XWayland tool", /*xwayland=*/true);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Other Tool is blocked"); })) << shieldHeading().value_or("none");
    EXPECT_TRUE(waitFor([&] { return hidden(tool); }));
    EXPECT_EQ(blocker->shield().appId(), "org.example.OtherTool");
    EXPECT_TRUE(shieldCoversBothOutputs());
    snap("sway-7-shield-over-xwayland-window");
    pressEscape();
    EXPECT_TRUE(waitFor([&] { return shieldPanels().empty(); }));
}

}  // namespace
}  // namespace norvane::e2e
