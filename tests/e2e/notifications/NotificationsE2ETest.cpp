// Local notifications for real: our notification center over libnotify, shown
// by dunst on a private session bus, answered through dunstctl, and reported
// to the page through the bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/bridge/Bridge.h"
#include "app/notifications/LocalNotificationCenter.h"
#include "app/notifications/Notifications.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/shell/GtkApplicationActivation.h"
#include "platform/linux/system/JsonSettingsStore.h"
#include "platform/linux/notifications/FreedesktopNotificationServer.h"
#include "platform/linux/system/SystemClock.h"
#include "tests/e2e/notifications/SessionBus.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/PageEvents.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {
namespace fs = std::filesystem;
using e2e::Dunst;
using e2e::NotifyMonitor;
using e2e::spinUntil;

// The application's notification side, built as the program builds it; one
// instance is one run of the application.
struct NotifyingApp {
    // Members are built in the order they are declared below, not in the order of this list:
    // clock, state and server exist before center, and the bridge before the plugin. The state
    // lives under the given folder, so a second instance on the same folder continues where the
    // first one stopped.
    NotifyingApp(MainLoop& loop, LogSink& log, const fs::path& folder)
        : state(folder / "state" / "notifications.json", log),
          center(loop, clock, state, server, log, folder / "sounds"),
          bridge(loop, log),
          plugin(std::make_shared<Notifications>(bridge, [] { return nullptr; }, center, activation, log,
                                                 Notifications::SoundFolders{NORVANE_SOURCE_WEB, folder / "sounds"})) {
        bridge.setWebView(view);
        bridge.registerPlugin(plugin);
    }

    // A call from the page; what it resolves with.
    Json call(const std::string& method, const Json& options = Json::object()) {
        // The reply comes through a callback, so the main loop is turned until it is there. A
        // timeout or a rejection comes back as a JSON string, which makes a comparison with the
        // expected object fail with readable text instead of an exception.
        std::optional<ScriptReplyValue> answer;
        bridge.didReceiveScriptMessage(Json{{"pluginId", "LocalNotifications"}, {"methodName", method}, {"options", options}},
                                       [&](ScriptReplyValue value) { answer = std::move(value); });
        if (!spinUntil([&] { return answer.has_value(); })) return "no answer";
        if (auto* error = std::get_if<std::string>(&*answer)) return "rejected: " + *error;
        return std::get<Json>(*answer);
    }
    // Kept apart from construction because a test needs the time before the page listens, when
    // events have to be held.
    void listen() { call("addListener", {{"eventName", "localNotificationActionPerformed"}}); }
    std::vector<PageEvent> events() const { return pageEvents(*view); }

    SystemClock clock;
    JsonSettingsStore state;
    FreedesktopNotificationServer server{"Norvane", "com.wrenfield.app"};
    LocalNotificationCenter center;
    GtkApplicationActivation activation;
    // After what the plugin uses: the bridge holds the plugin.
    Bridge bridge;
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    std::shared_ptr<Notifications> plugin;
};

// The same unit as the "at" of a schedule: milliseconds since 1970, from the system clock.
double nowMs() { return millisecondsSince1970(SystemClock().now()); }

// The loop, log and folder belong to the fixture and outlive the NotifyingApp a test creates, so
// one test can run several instances one after another on the same state.
class NotificationsE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart; the folder is emptied first in case an
        // earlier process with the same id left one behind.
        folder = fs::temp_directory_path() / ("norvane-notify-e2e-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        dunst = std::make_unique<Dunst>(folder, "Snooze");
        ASSERT_TRUE(dunst->running()) << "dunst did not take the bus name";
    }
    void TearDown() override {
        // dunst was started with this folder, so it goes before the folder is removed.
        dunst.reset();
        fs::remove_all(folder);
    }

    GlibMainLoop loop;
    CaptureLog log;
    fs::path folder;
    std::unique_ptr<Dunst> dunst;
    // Constructed with the fixture, so before SetUp starts dunst and before an application can
    // show anything. Being new for each test, it holds no titles of an earlier one.
    NotifyMonitor monitor;
};

TEST_F(NotificationsE2ETest, ScheduledNotificationAppearsWithItsButtonsAndAnswersReachThePage) {
    NotifyingApp app(loop, log, folder);
    EXPECT_TRUE(fs::exists(folder / "sounds" / "timer-bell.wav")) << "the timer sounds are installed at creation";
    EXPECT_EQ(app.call("checkPermissions"), (Json{{"display", "granted"}})) << "a notification server answers";

    // The notification below refers to this type by its id "timer". The action id "snooze" travels
    // to the server as "action:snooze" and comes back to the page as plain "snooze".
    app.call("registerActionTypes",
             {{"types", Json::array({{{"id", "timer"}, {"actions", Json::array({{{"id", "snooze"}, {"title", "Snooze"}}})}}})}});
    // Two seconds ahead leaves room for the pending and not-yet-shown checks before the date
    // comes.
    const double at = nowMs() + 2000;
    EXPECT_EQ(app.call("schedule", {{"notifications", Json::array({{{"id", 7},
                                                                     {"title", "Focus done"},
                                                                     {"body", "Take a break"},
                                                                     {"actionTypeId", "timer"},
                                                                     {"sound", "timer-bell.wav"},
                                                                     {"extra", {{"habit", "h1"}}},
                                                                     {"schedule", {{"at", at}}}}})}}),
              (Json{{"notifications", Json::array({{{"id", 7}}})}}));
    EXPECT_EQ(app.call("getPending")["notifications"].size(), 1u);
    EXPECT_FALSE(monitor.find("Focus done")) << "not before its date";

    ASSERT_TRUE(spinUntil([&] { return monitor.find("Focus done").has_value(); }, 10));
    // The date loses its fraction of a second: one at 12:00:05.700 fires from 12:00:05.000 on, 700
    // ms early. The loss stays below 1000 ms, which is the tolerance here.
    EXPECT_GE(nowMs(), at - 1000) << "the trigger keeps whole local seconds";
    const auto shown = *monitor.find("Focus done");
    // Asserted first because at() below throws on a missing hint.
    ASSERT_TRUE(shown.textHints.contains("sound-file") && shown.textHints.contains("desktop-entry"));
    EXPECT_EQ(shown.body, "Take a break");
    // A flat list of pairs, key then label: the click on the notification itself comes first, then
    // the registered button.
    EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "Open", "action:snooze", "Snooze"}));
    EXPECT_EQ(shown.textHints.at("sound-file"), (folder / "sounds" / "timer-bell.wav").string());
    EXPECT_EQ(shown.textHints.at("desktop-entry"), "com.wrenfield.app");
    ASSERT_TRUE(spinUntil([] { return Dunst::control({"count", "displayed"}) == "1"; }, 5)) << "dunst shows it";
    // Once shown, a one-time request moves from the pending list to the delivered one.
    EXPECT_EQ(app.call("getPending"), (Json{{"notifications", Json::array()}}));
    EXPECT_EQ(app.call("getDeliveredNotifications")["notifications"][0]["id"], 7);

    // The user picks the button before the page listens: the event waits.
    Dunst::control({"context"});
    // The bridge holds events under plugin name and event name, joined by a slash.
    ASSERT_TRUE(spinUntil([&] { return app.bridge.heldCount("LocalNotifications/localNotificationActionPerformed") == 1; }));
    EXPECT_TRUE(app.events().empty());
    app.listen();
    // Adding the listener releases the held event, so it is there as soon as the call has been
    // answered.
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].data,
              (Json{{"actionId", "snooze"},
                    {"notification", {{"id", 7}, {"title", "Focus done"}, {"body", "Take a break"}, {"extra", {{"habit", "h1"}}}}}}));

    // A click on the notification and a dismissal, each on a fresh one.
    const struct { int id; const char* title; std::vector<std::string> command; const char* want; } answers[] = {
        {8, "Clicked", {"action", "0"}, "tap"},
        {9, "Dismissed", {"close"}, "dismiss"},
    };
    // Each round starts from an empty screen, so that a displayed count of 1 means the new
    // notification and the dunstctl command reaches that one. The number of events is read only
    // after that and must grow by one.
    for (const auto& a : answers) {
        Dunst::control({"close-all"});
        ASSERT_TRUE(spinUntil([&] { return Dunst::control({"count", "displayed"}) == "0"; }, 5));
        const size_t before = app.events().size();
        // A date of now is due at once. No body and no extra are given, so the event must carry an
        // empty body and no "extra" field at all.
        app.call("schedule", {{"notifications", Json::array({{{"id", a.id}, {"title", a.title}, {"schedule", {{"at", nowMs()}}}}})}});
        ASSERT_TRUE(spinUntil([&] { return Dunst::control({"count", "displayed"}) == "1"; }, 5)) << a.title;
        Dunst::control(a.command);
        ASSERT_TRUE(spinUntil([&] { return app.events().size() == before + 1; })) << a.title;
        EXPECT_EQ(app.events().back().data,
                  (Json{{"actionId", a.want}, {"notification", {{"id", a.id}, {"title", a.title}, {"body", ""}}}}));
    }
}

TEST_F(NotificationsE2ETest, PendingRequestsSurviveARestartAndAMissedOneIsDeliveredAtStart) {
    double missedAt = 0;
    {
        // The inner scope is one run of the application: leaving it destroys the instance, which
        // stands for quitting.
        NotifyingApp first(loop, log, folder);
        // Three kinds of request: 20 is an hour away (3,600,000 ms), 21 falls due while nothing
        // runs, and 22 repeats daily at 9:00.
        missedAt = nowMs() + 1000;
        first.call("schedule", {{"notifications", Json::array({{{"id", 20}, {"title", "Later"}, {"schedule", {{"at", nowMs() + 3'600'000}}}},
                                                                {{"id", 21}, {"title", "Missed"}, {"schedule", {{"at", missedAt}}}},
                                                                {{"id", 22}, {"title", "Daily"}, {"schedule", {{"on", {{"hour", 9}, {"minute", 0}}}}}}})}});
    }  // quits before anything fired
    EXPECT_TRUE(fs::exists(folder / "state" / "notifications.json"));
    // The application is not running while the date passes.
    ASSERT_TRUE(spinUntil([&] { return nowMs() > missedAt + 1000; }, 10));
    // Both instances share the fixture's loop, which has just been turned past the date. A timer
    // left behind by the first one would have shown the notification here.
    EXPECT_FALSE(monitor.find("Missed"));

    // The same folder, hence the same state file: this instance knows the three requests only from
    // there.
    NotifyingApp second(loop, log, folder);
    ASSERT_TRUE(spinUntil([&] { return monitor.find("Missed").has_value(); }, 5)) << "made up at start";
    Json pending = second.call("getPending")["notifications"];
    // 21 has been delivered and left the list; the other two remain, in the order they were
    // scheduled.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0]["title"], "Later");
    EXPECT_EQ(pending[1]["title"], "Daily");
    // The center takes the id as text, "22", where the page uses the number. A repeating request
    // must have a next date again after the restart.
    EXPECT_EQ(second.center.nextFireDate("22").has_value(), true);
    EXPECT_EQ(second.call("getDeliveredNotifications")["notifications"][0]["id"], 21);
    for (const auto& entry : fs::directory_iterator(folder / "state"))
        EXPECT_EQ(entry.path().filename(), "notifications.json") << "no temporary file is left behind";
}

// Without dunst the bus tries to start a notification server by activation;
// that fails here, as run-under-x.sh starts the bus before the display exists.
TEST_F(NotificationsE2ETest, PermissionFollowsWhetherAServerAnswers) {
    NotifyingApp app(loop, log, folder);
    EXPECT_EQ(app.call("requestPermissions"), (Json{{"display", "granted"}}));
    // The application stays alive while its server goes, so the same instance has to change from
    // granted to denied: the answer must be found out anew and not remembered from the first call.
    dunst->stop();
    EXPECT_EQ(app.call("checkPermissions"), (Json{{"display", "denied"}}));
}

}  // namespace
}  // namespace norvane
