// The KWin workspace against a real, headless KWin: our script loaded into
// it, Wayland and XWayland windows named, hidden and activated, strangers
// refused (another script inside KWin too), our script unloaded and loaded
// again, KWin crashing and coming back, and a program posing as KWin.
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

// Asks KWin's scripting object over D-Bus as any program of the user may.
std::string scripting(const std::string& call) {
    return output("gdbus call --session --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting." +
                  call + " 2>&1")
        .value_or("(failed)");
}

// A script loaded into KWin by another program: it calls our object from
// KWin's connection with a guessed token, reports a window as ours and keeps
// polling; whatever its polls get it hands to the test's spy.
std::string intruderScript(pid_t ours) {
    return R"(const s = "com.wrenfield.app.KWinScript", p = "/com/wrenfield/app/KWinScript";
const fake = "{00000000-0000-4000-8000-000000000001}";
for (const guess of ["0123456789abcdef0123456789abcdef", ""]) {
    callDBus(s, p, s, "Window", guess, fake, "com.wrenfield.app", "com.wrenfield.app", "com.wrenfield.app",
             ")" + std::to_string(ours) + R"(", "Norvane", "normal");
    callDBus(s, p, s, "Active", guess, fake);
}
function poll() {
    callDBus(s, p, s, "Poll", "0123456789abcdef0123456789abcdef", (answer) => {
        callDBus("org.example.Spy", "/org/example/Spy", "org.example.Spy", "Got", String(answer));
        poll();
    });
}
poll();
)";
}

// The test's end of the intruder: what its polls were answered.
class Spy {
public:
    Spy() {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            R"(<node><interface name="org.example.Spy"><method name="Got"><arg type="s" direction="in"/></method>
               </interface></node>)",
            nullptr);
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                const char* text = nullptr;
                g_variant_get(parameters, "(&s)", &text);
                static_cast<Spy*>(self)->got.emplace_back(text);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(bus, "/org/example/Spy", node->interfaces[0], &vtable, this,
                                                         nullptr, nullptr);
        owner = g_bus_own_name_on_connection(bus, "org.example.Spy", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                             nullptr, nullptr);
    }
    ~Spy() {
        g_bus_unown_name(owner);
        g_dbus_connection_unregister_object(bus, registration);
        g_object_unref(bus);
    }
    std::vector<std::string> got;

private:
    GDBusConnection* bus;
    guint registration = 0;
    guint owner = 0;
};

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
        // A short poll period, so that the watchdog looks every second.
        auto options = headlessKWinOptions();
        options.pollSeconds = 4;
        workspace = KWinWorkspace::connect(log, NORVANE_KWIN_SCRIPT, {}, options);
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
                           "Active", g_variant_new("(ss)", "", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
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

TEST_F(KWinWorkspaceE2ETest, AnotherScriptInKWinIsNeitherHeardNorServed) {
    const int pid = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked window"});
    const auto blocked = heardOf(pid);
    ASSERT_TRUE(blocked) << kwin->log() << logged();
    Spy spy;
    ASSERT_TRUE(waitFor([] { return ownedOnBus("org.example.Spy"); }, 15));
    const auto file = std::filesystem::path(testFolder()) / "intruder.js";
    std::ofstream(file) << intruderScript(getpid());
    // Loaded by another program and started from KWin's own connection.
    const auto loaded = scripting("loadScript " + file.string() + " intruder");
    ASSERT_TRUE(loaded.starts_with("(") && loaded.find("-1") == std::string::npos) << loaded;
    scripting("start");
    ASSERT_TRUE(waitFor([&] { return loggedCount("from a KWin script that is not ours") > 0; }, 15))
        << kwin->log() << logged();
    // Its reports are not heard: nothing claims our process.
    for (const auto& app : heard) EXPECT_NE(app.processId, getpid()) << logged();
    // Our requests reach our script alone: the window is minimised, the
    // intruder's polls got nothing.
    EXPECT_TRUE(workspace->hide(*blocked));
    EXPECT_TRUE(waitFor([&] { return !inFront(pid); }, 15)) << logged();
    EXPECT_TRUE(spy.got.empty()) << spy.got.front();
    // Logged once, not once per call (it made five).
    EXPECT_EQ(loggedCount("from a KWin script that is not ours"), 1u) << logged();
    scripting("unloadScript intruder");
}

TEST_F(KWinWorkspaceE2ETest, OurScriptUnloadedByAnotherProgramIsLoadedAgain) {
    const int first = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "First"});
    ASSERT_TRUE(heardOf(first)) << logged();
    // Its copy, with the token, is gone once KWin has read it.
    const auto copy = std::filesystem::path(getenv("XDG_RUNTIME_DIR")) / "norvane" / "kwin-script.js";
    EXPECT_FALSE(std::filesystem::exists(copy));

    const auto unloaded = scripting(std::string("unloadScript ") + KWinScriptLink::pluginName);
    EXPECT_NE(unloaded.find("true"), std::string::npos) << unloaded;
    ASSERT_TRUE(waitFor([&] { return loggedCount("loading our KWin script again") > 0; }, 15)) << logged();
    const int second = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Second"});
    ASSERT_TRUE(heardOf(second)) << "the script did not come back\n" << logged() << kwin->log();

    // A script of our name that says nothing, in our script's place: no poll
    // comes, and ours takes its place again.
    const auto silent = std::filesystem::path(testFolder()) / "silent.js";
    std::ofstream(silent) << "// nothing\n";
    const auto reloads = loggedCount("loading our KWin script again");
    scripting(std::string("unloadScript ") + KWinScriptLink::pluginName);
    scripting("loadScript " + silent.string() + " " + KWinScriptLink::pluginName);
    scripting("start");
    ASSERT_TRUE(waitFor([&] { return loggedCount("loading our KWin script again") > reloads; }, 20)) << logged();
    const int third = launch({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Third"});
    EXPECT_TRUE(heardOf(third)) << "the script did not come back\n" << logged() << kwin->log();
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
