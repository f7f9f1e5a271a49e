// Blocking on a headless GNOME Shell through our extension, run by
// run-under-gnome-shell.sh. The journey of a blocked application, a window
// that claims our identity, an XWayland window, the Shell restarting, and
// the reach when the extension is missing or switched off. Screenshots (the
// extension's own) go to e2e-output/gnome in the build tree.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/desktop/gnome/GnomeExtensionFiles.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/gnome/GnomeBlocker.h"
#include "tests/e2e/gnome/GnomeSession.h"

namespace norvane::e2e {
namespace {

const std::filesystem::path shots = NORVANE_E2E_OUTPUT;

// Escape and the keys that move to and press a shield button.
void pressButton(GnomeSession& session, const std::vector<std::string>& labels, const std::string& label) {
    // The first primary button holds the focus; Tab goes round the row.
    size_t target = 0;
    while (target < labels.size() && labels[target] != label) ++target;
    ASSERT_LT(target, labels.size()) << label;
    size_t focused = 0;
    // The buttons as the blocker ordered them; the focus starts on the primary one.
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == "Back to Norvane" || labels[i] == "Allow") focused = i;
    for (size_t i = focused; i != target; i = (i + 1) % labels.size()) session.key(GDK_KEY_Tab);
    session.key(GDK_KEY_Return);
}

std::vector<std::string> buttonsOf(const GnomeSession& session) {
    for (const auto& panel : session.shownPanels())
        if (panel.key) return {panel.texts.begin() + 1, panel.texts.end()};
    return {};
}

class GnomeJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init_check(nullptr, nullptr); }

    void SetUp() override {
        if (!gdk_display_get_default()) GTEST_SKIP() << "no Wayland display of the Shell";
        GnomeSession::installEntry("org.example.Reader", "Test Reader");
        GnomeSession::installEntry("org.example.Tool", "Other Tool");
        // The windows of the test before have gone.
        ASSERT_TRUE(waitFor([&] { return session.windows().empty(); }, 15));
        blocker = std::make_unique<GnomeBlocker>(true);
        ASSERT_EQ(blocker->workspace.reach(), DesktopReach::tracked) << "the extension does not answer";
        // Ours comes to the front first.
        ASSERT_TRUE(waitFor([&] { return blocker->workspace.frontmostApplication().has_value(); }, 15));
        blocker->showOurs();
        ASSERT_TRUE(waitFor([&] { return norvaneActive(); }, 15)) << "our window never came to the front";
    }

    bool norvaneActive() const {
        const auto focused = session.focusedWindow();
        return focused && focused->processId == ::getpid() && !session.shieldHeading();
    }
    bool shieldedOnEveryMonitor(const std::string& heading) const {
        const auto panels = session.shownPanels();
        return panels.size() == 2 && session.shieldHeading() == heading;
    }
    bool minimized(const std::string& appId) const {
        // A minimised window is not focused, and the Shell does not hand it the keyboard back.
        const auto focused = session.focusedWindow();
        return session.windowOf(appId) && (!focused || focused->appId != appId);
    }

    GnomeSession session;
    std::unique_ptr<GnomeBlocker> blocker;
};

TEST_F(GnomeJourney, BlockedWindowIsHiddenAndShieldedOnEveryMonitorAndTheButtonsWork) {
    ASSERT_GT(session.launch("org.example.Reader", "Reader document"), 0) << "the test toplevel never showed";
    const auto reader = session.windowOf("org.example.Reader");
    ASSERT_TRUE(reader);

    // It comes to the front: hidden and shielded on both monitors.
    session.activate(reader->id);
    ASSERT_TRUE(waitFor([&] { return shieldedOnEveryMonitor("Test Reader is blocked"); }))
        << session.shieldHeading().value_or("no shield");
    EXPECT_TRUE(waitFor([&] { return minimized("org.example.Reader"); }));
    EXPECT_EQ(blocker->blocker->shield().appId(), "org.example.Reader");
    for (const auto& panel : session.shownPanels())
        EXPECT_EQ(panel.key, panel.monitor == "monitor-0") << panel.monitor << ": only the main monitor's holds the keys";
    session.screenshot(shots, "1-shield-over-test-reader");

    // Escape: shield gone, Norvane active.
    session.key(GDK_KEY_Escape);
    EXPECT_TRUE(waitFor([&] { return session.shownPanels().empty(); })) << "Escape left the shield";
    EXPECT_TRUE(waitFor([&] { return norvaneActive(); })) << "Norvane is not active";
    session.screenshot(shots, "2-escape-back-to-norvane");

    // "Always allow" asks first; "Allow" allows the application and activates it.
    session.activate(reader->id);
    ASSERT_TRUE(waitFor([&] { return shieldedOnEveryMonitor("Test Reader is blocked"); }));
    pressButton(session, buttonsOf(session), "Always allow");
    ASSERT_TRUE(waitFor([&] { return session.shieldHeading() == "Always allow Test Reader while tracking?"; }))
        << session.shieldHeading().value_or("no shield");
    session.screenshot(shots, "3-always-allow-confirmation");
    pressButton(session, buttonsOf(session), "Allow");
    EXPECT_TRUE(waitFor([&] { return session.shownPanels().empty(); }));
    EXPECT_TRUE(waitFor([&] {
        const auto focused = session.focusedWindow();
        return focused && focused->appId == "org.example.Reader";
    })) << "the allowed application is not active";
    EXPECT_EQ(blocker->blocker->state().allowed, std::vector<std::string>{"org.example.Reader"});
    session.screenshot(shots, "4-allowed-and-active");

    // The session's end lifts the shield by itself.
    ASSERT_GT(session.launch("org.example.Tool", "Tool window"), 0);
    const auto endsAt = (secondsSince1970(blocker->clock.now()) + 3) * 1000;
    blocker->blocker->handle("setSession", Json{{"active", true}, {"endsAt", endsAt}},
                             Completion([](Completion::Answer) {}));
    session.activate(session.windowOf("org.example.Tool")->id);
    ASSERT_TRUE(waitFor([&] { return shieldedOnEveryMonitor("Other Tool is blocked"); }));
    EXPECT_TRUE(waitFor([&] { return session.shownPanels().empty(); }, 15)) << "the session ended and the shield stayed";
    session.screenshot(shots, "5-session-ended");
}

TEST_F(GnomeJourney, AWindowClaimingOurIdentityIsStillBlocked) {
    // Its app id is ours, its process is not.
    ASSERT_GT(session.launch("com.wrenfield.app", "Impostor"), 0);
    const auto impostor = session.windowOf("com.wrenfield.app");
    ASSERT_TRUE(impostor);
    session.activate(impostor->id);
    // The claim is refused: it is named by what its process is, and blocked.
    ASSERT_TRUE(waitFor([&] { return session.shownPanels().size() == 2; })) << "a claim of our id was let through";
    const auto named = blocker->blocker->shield().appId();
    ASSERT_TRUE(named);
    EXPECT_NE(*named, "com.wrenfield.app");
    EXPECT_EQ(*named, "norvane_test_toplevel");
    session.screenshot(shots, "6-impostor-blocked");
}

TEST_F(GnomeJourney, AnXWaylandWindowIsNamedByTheSameBackEnd) {
    if (!session.launch("org.example.Reader", "Reader over X", /*xwayland=*/true))
        GTEST_SKIP() << "no XWayland in this Shell";
    const auto reader = session.windowOf("org.example.Reader");
    ASSERT_TRUE(reader);
    EXPECT_GT(reader->processId, 0) << "the Shell gives the X client's process too";
    session.activate(reader->id);
    ASSERT_TRUE(waitFor([&] { return shieldedOnEveryMonitor("Test Reader is blocked"); }))
        << session.shieldHeading().value_or("no shield");
    EXPECT_EQ(blocker->blocker->shield().appId(), "org.example.Reader");
    session.screenshot(shots, "7-xwayland-window-shielded");
}

// Without GTK: the Shell's Wayland display goes with it.
TEST(GnomeShellRestart, TheBlockerFollowsTheNewShell) {
    GnomeSession session;
    GnomeSession::installEntry("org.example.Reader", "Test Reader");
    GnomeBlocker blocker(false);
    ASSERT_EQ(blocker.workspace.reach(), DesktopReach::tracked);
    const auto before = blocker.bus->shellOwner();

    GnomeSession::killShell();
    ASSERT_TRUE(waitFor([&] { return !blocker.bus->shellOwner().empty() && blocker.bus->shellOwner() != before; }, 30))
        << "no new Shell";
    ASSERT_TRUE(waitFor([&] { return blocker.workspace.reach() == DesktopReach::tracked; }, 30));
    // The new Shell starts in the Overview too.
    session.closeOverview();

    ASSERT_GT(session.launch("org.example.Reader", "Reader after restart"), 0);
    session.activate(session.windowOf("org.example.Reader")->id);
    const bool shielded = waitFor([&] { return session.shieldHeading() == "Test Reader is blocked"; });
    if (!shielded) {
        session.screenshot(shots, "8-failed-after-shell-restart");
        for (const auto& line : blocker.log.messages()) std::fprintf(stderr, "log: %s\n", line.c_str());
    }
    ASSERT_TRUE(shielded) << session.shieldHeading().value_or("no shield");
    session.screenshot(shots, "8-shielded-after-shell-restart");
}

// Run in a Shell without the extension (NORVANE_GNOME_EXTENSION=absent):
// missing, installed by the application, then the Shell loads it only at
// the next log-in.
TEST(GnomeReach, MissingThenInstalledNeedsARestart) {
    GnomeSession session;
    CaptureLog log;
    auto bus = GnomeShellBus::connect();
    const auto extensions = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "gnome-shell/extensions";
    GnomeExtensionFiles files(NORVANE_GNOME_EXTENSION_BUNDLE, extensions);
    GnomeWorkspace workspace(bus, log, files);
    EXPECT_EQ(workspace.reach(), DesktopReach::extensionMissing);
    int changes = 0;
    workspace.onReachChange = [&] { ++changes; };

    const auto installation = files.install(bus->shellVersion());
    ASSERT_TRUE(installation.installed) << installation.error;
    EXPECT_TRUE(installation.changed);
    EXPECT_TRUE(std::filesystem::exists(extensions / GnomeExtensionFiles::uuid / "extension.js"));
    // Installed, not enabled yet: switched off.
    GSettings* settings = g_settings_new("org.gnome.shell");
    g_settings_set_strv(settings, "enabled-extensions", nullptr);
    EXPECT_TRUE(waitFor([&] { return workspace.reach() == DesktopReach::extensionDisabled; }, 10));
    // Enabled by the user: this Shell loads it only when it starts again.
    const char* enabled[] = {GnomeExtensionFiles::uuid, nullptr};
    g_settings_set_strv(settings, "enabled-extensions", enabled);
    EXPECT_TRUE(waitFor([&] { return workspace.reach() == DesktopReach::restartNeeded; }, 10));
    EXPECT_GE(changes, 1);
    g_object_unref(settings);
}

// Run in a Shell with the extension installed and not enabled
// (NORVANE_GNOME_EXTENSION=disabled): switched off, then on, live.
TEST(GnomeReach, DisabledThenEnabledIsTracked) {
    CaptureLog log;
    auto bus = GnomeShellBus::connect();
    const auto extensions = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "gnome-shell/extensions";
    GnomeWorkspace workspace(bus, log, GnomeExtensionFiles(NORVANE_GNOME_EXTENSION_BUNDLE, extensions));
    EXPECT_EQ(workspace.reach(), DesktopReach::extensionDisabled);
    bool told = false;
    workspace.onReachChange = [&] { told = true; };
    GSettings* settings = g_settings_new("org.gnome.shell");
    const char* enabled[] = {GnomeExtensionFiles::uuid, nullptr};
    g_settings_set_strv(settings, "enabled-extensions", enabled);
    // The Shell enables it live; on a loaded machine that can take a while.
    const bool tracked = waitFor([&] { return workspace.reach() == DesktopReach::tracked; }, 30);
    if (!tracked) {  // what the Shell says of it, for the record
        GVariantPtr info(g_dbus_connection_call_sync(bus->connection(), "org.gnome.Shell", "/org/gnome/Shell",
                                                     "org.gnome.Shell.Extensions", "GetExtensionInfo",
                                                     g_variant_new("(s)", GnomeExtensionFiles::uuid), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        GCharPtr text(info ? g_variant_print(info.get(), FALSE) : g_strdup("no answer"));
        std::fprintf(stderr, "the Shell: %s; the extension answers: %d\n", text.get(),
                     bus->extensionAnswers(GnomeWorkspace::interfaceVersion));
    }
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(told);
    g_object_unref(settings);
}

// Any program may call the extension: what one caller leaves in the Shell
// is bounded, and refused beyond with an error, never at another's cost.
TEST(GnomeLimits, OneCallerCannotFillTheShell) {
    GnomeSession session;
    GError* failure = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    };
    GDBusConnection* flooder = connect();
    ASSERT_TRUE(flooder);
    const auto show = [&](GDBusConnection* caller, guint32 id, const std::string& heading, size_t buttons,
                          size_t labelLength) {
        GVariantBuilder palette, row;
        g_variant_builder_init(&palette, G_VARIANT_TYPE("a(yyyyyy)"));
        for (int i = 0; i < 5; ++i) g_variant_builder_add(&palette, "(yyyyyy)", 1, 2, 3, 4, 5, 6);
        g_variant_builder_init(&row, G_VARIANT_TYPE("a(sb)"));
        for (size_t i = 0; i < buttons; ++i) g_variant_builder_add(&row, "(sb)", std::string(labelLength, 'b').c_str(), i == 0);
        g_clear_error(&failure);
        GVariantPtr reply(g_dbus_connection_call_sync(
            caller, GnomeShellBus::shellName, GnomeShellBus::objectPath, GnomeShellBus::interfaceName, "ShowPanel",
            g_variant_new("(usba(yyyyyy)sa(sb))", id, "monitor-1", FALSE, &palette, heading.c_str(), &row),
            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure));
        return reply != nullptr;
    };
    const auto refusedForItsLimit = [&] {
        GCharPtr name(failure ? g_dbus_error_get_remote_error(failure) : nullptr);
        return name && std::string(name.get()) == "com.wrenfield.app.Desktop.Error.LimitExceeded";
    };

    for (guint32 id = 1; id <= 16; ++id) ASSERT_TRUE(show(flooder, id, "flood", 1, 4)) << id;
    EXPECT_FALSE(show(flooder, 17, "flood", 1, 4));
    EXPECT_TRUE(refusedForItsLimit()) << (failure ? failure->message : "no error");
    EXPECT_TRUE(show(flooder, 16, "the same panel again", 1, 4)) << "a panel shown again is no new one";
    const struct {
        const char* what;
        std::string heading;
        size_t buttons, labelLength;
        bool accepted;
    } texts[] = {
        {"the longest heading", std::string(1024, 'h'), 2, 128, true},
        {"a longer heading", std::string(1025, 'h'), 2, 4, false},
        {"too many buttons", "heading", 9, 4, false},
        {"a longer label", "heading", 1, 129, false},
    };
    GDBusConnection* other = connect();  // Norvane, say
    for (const auto& c : texts) {
        EXPECT_EQ(show(other, 1, c.heading, c.buttons, c.labelLength), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_TRUE(refusedForItsLimit()) << c.what;
        }
    }
    EXPECT_EQ(session.shownPanels().size(), 17u) << "the flooder's 16 and the other caller's one";
    // A caller that goes takes its panels along.
    g_dbus_connection_close_sync(flooder, nullptr, nullptr);
    g_object_unref(flooder);
    EXPECT_TRUE(waitFor([&] { return session.shownPanels().size() == 1; }, 15));
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
    g_clear_error(&failure);
}

}  // namespace
}  // namespace norvane::e2e
