// The KWin workspace against a real, headless KWin: our script loaded into
// it, Wayland and XWayland windows named, hidden and activated, strangers
// refused, KWin crashing and coming back, and a program posing as KWin.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/desktop/WindowIdentity.h"
#include "platform/linux/desktop/kwin/KWinWorkspace.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/kwin/HeadlessKWin.h"
#include "tests/fakes/CaptureLog.h"

namespace norvane::e2e {
namespace {

std::filesystem::path testFolder() {
    char pattern[] = "/tmp/norvane-kwin-XXXXXX";
    return mkdtemp(pattern);
}

class KWinWorkspaceE2ETest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folders = new std::filesystem::path(privateDesktopFolders());
        std::ofstream entry(*folders / "data/applications/org.example.Blocked.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Blocked Example\nExec=norvane_test_toplevel\n";
        entry.close();
        kwin = new HeadlessKWin(testFolder());
        ASSERT_TRUE(kwin->start()) << kwin->log();
    }
    static void TearDownTestSuite() {
        delete kwin;
        kwin = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(kwin && kwin->running());
        workspace = KWinWorkspace::connect(log, NORVANE_KWIN_SCRIPT, {}, headlessKWinOptions());
        ASSERT_TRUE(workspace);
        workspace->setActivationObserver([this](const RunningApplication& app) { heard.push_back(app); });
    }
    void TearDown() override {
        workspace.reset();
        for (int pid : programs) stop(pid);
    }

    int launch(const std::vector<std::string>& argv) {
        const int pid = start(argv);
        programs.push_back(pid);
        return pid;
    }
    // Waits until the observer hears of an application with that process id.
    std::optional<RunningApplication> heardOf(int pid) {
        std::optional<RunningApplication> found;
        waitFor([&] {
            for (const auto& app : heard)
                if (app.processId == pid) found = app;
            return found.has_value();
        }, 15);
        return found;
    }
    std::string logged() const {
        std::string out;
        for (const auto& line : log.messages()) out += line + "\n";
        for (const auto& app : heard)
            out += "heard " + app.bundleIdentifier.value_or("-") + " " + std::to_string(app.processId) + "\n";
        return out;
    }
    unsigned loggedCount(const std::string& part) const {
        unsigned count = 0;
        for (const auto& line : log.messages()) count += line.find(part) != std::string::npos;
        return count;
    }
    bool inFront(int pid) {
        const auto front = workspace->frontmostApplication();
        return front && front->processId == pid;
    }

    static inline std::filesystem::path* folders = nullptr;
    static inline HeadlessKWin* kwin = nullptr;
    CaptureLog log;
    std::unique_ptr<KWinWorkspace> workspace;
    std::vector<RunningApplication> heard;
    std::vector<int> programs;
};

TEST_F(KWinWorkspaceE2ETest, NamesTheActiveWaylandWindowByItsDesktopEntry) {
    const int pid = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked window"});
    const auto app = heardOf(pid);
    ASSERT_TRUE(app) << kwin->log() << logged();
    EXPECT_EQ(app->bundleIdentifier, "org.example.Blocked");
    EXPECT_EQ(app->localizedName, "Blocked Example");
    EXPECT_TRUE(app->regular);
    EXPECT_TRUE(waitFor([&] { return inFront(pid); }, 15));
    const auto running = workspace->runningApplications("org.example.Blocked");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().processId, pid);
}

TEST_F(KWinWorkspaceE2ETest, HidesAndActivatesNamingTheWindowOnce) {
    const int first = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked window"});
    ASSERT_TRUE(heardOf(first));
    const int second = launch({NORVANE_TEST_TOPLEVEL, "org.example.Other", "Other window"});
    ASSERT_TRUE(heardOf(second));
    const auto blocked = *heardOf(first);
    const auto namedBefore = workspace->namings();

    workspace->activate(blocked);
    ASSERT_TRUE(waitFor([&] { return inFront(first); }, 15));
    EXPECT_TRUE(workspace->hide(blocked));
    EXPECT_TRUE(waitFor([&] { return !inFront(first); }, 15)) << "the hidden window is still in front";
    workspace->activate(blocked);
    EXPECT_TRUE(waitFor([&] { return inFront(first); }, 15)) << "the hidden window did not come back";
    // Known windows are not named again on every activation.
    EXPECT_EQ(workspace->namings(), namedBefore);
}

TEST_F(KWinWorkspaceE2ETest, AWindowClaimingOurIdentityIsNotOurs) {
    const int pid = launch({NORVANE_TEST_TOPLEVEL, "com.wrenfield.app", "Impostor"});
    const auto app = heardOf(pid);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->bundleIdentifier);
    EXPECT_FALSE(isNeverBlocked(*app->bundleIdentifier)) << *app->bundleIdentifier;
}

TEST_F(KWinWorkspaceE2ETest, AnXWaylandWindowIsNamedByTheProcessTheXServerKnows) {
    // It claims this test's process id (_NET_WM_PID): that would make it ours.
    const std::string lie = "--pid=" + std::to_string(getpid());
    const int pid = launch({NORVANE_TEST_WINDOW, "org.example.xclient", "org.example.XClient", "X window", lie});
    const auto app = heardOf(pid);
    ASSERT_TRUE(app) << "no activation with the X client's true process id";
    ASSERT_TRUE(app->bundleIdentifier);
    EXPECT_NE(*app->bundleIdentifier, "com.wrenfield.app");
    EXPECT_TRUE(workspace->hide(*app));
    EXPECT_TRUE(waitFor([&] { return !inFront(pid); }, 15));
}

TEST_F(KWinWorkspaceE2ETest, RefusesCallsFromAnyoneButKWin) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    ASSERT_TRUE(waitFor([] { return ownedOnBus(KWinScriptLink::busName); }, 15));
    // Asked while the main loop turns: the object answers on it.
    struct Answer {
        bool done = false;
        GVariant* reply = nullptr;
        GError* error = nullptr;
    } answer;
    g_dbus_connection_call(bus, KWinScriptLink::busName, KWinScriptLink::objectPath, KWinScriptLink::interfaceName,
                           "Active", g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           +[](GObject* source, GAsyncResult* result, gpointer data) {
                               auto* answer = static_cast<Answer*>(data);
                               answer->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result,
                                                                             &answer->error);
                               answer->done = true;
                           },
                           &answer);
    ASSERT_TRUE(waitFor([&] { return answer.done; }, 10));
    EXPECT_FALSE(answer.reply);
    GError* error = answer.error;
    ASSERT_TRUE(error);
    gchar* name = g_dbus_error_get_remote_error(error);
    EXPECT_STREQ(name, "org.freedesktop.DBus.Error.AccessDenied");
    g_free(name);
    g_error_free(error);
    g_object_unref(bus);
}

// Last: it restarts KWin.
TEST_F(KWinWorkspaceE2ETest, ZFollowsKWinAfterItCrashesAndStartsAgain) {
    const int before = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Before"});
    ASSERT_TRUE(heardOf(before));
    kwin->stop(/*crash=*/true);
    ASSERT_TRUE(kwin->start()) << kwin->log();
    const int after = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "After"});
    const auto app = heardOf(after);
    ASSERT_TRUE(app) << "the script was not loaded into the new KWin\n" << logged() << kwin->log();
    EXPECT_EQ(app->bundleIdentifier, "org.example.Blocked");
    EXPECT_TRUE(waitFor([&] { return inFront(after); }, 15));
}

// After KWin's end: any program of the user may take its name then.
TEST_F(KWinWorkspaceE2ETest, ZZAProgramTakingKWinsNameIsNotFollowed) {
    ASSERT_TRUE(heardOf(launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Before"}))) << logged();
    kwin->stop();
    ASSERT_TRUE(waitFor([&] { return loggedCount("KWin left the session bus") > 0; }, 15)) << logged();
    // This test's own process (not kwin_wayland) takes the name.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    const guint squat = g_bus_own_name_on_connection(bus, "org.kde.KWin", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                     nullptr, nullptr, nullptr);
    EXPECT_TRUE(waitFor([&] { return loggedCount("owned by a program that is not KWin") > 0; }, 15)) << logged();
    g_bus_unown_name(squat);
    g_object_unref(bus);
    // The real one, once it has its name, is followed.
    ASSERT_TRUE(kwin->start()) << kwin->log();
    const int after = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "After"});
    EXPECT_TRUE(heardOf(after)) << logged() << kwin->log();
}

}  // namespace
}  // namespace norvane::e2e
