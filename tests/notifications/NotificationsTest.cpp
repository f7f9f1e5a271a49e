/*
 * Checks how page calls in JSON become notification center requests, and how the center's
 * callbacks become page events. Most cases go through the plugin's handle method and then inspect
 * a fake center, whose answers arrive while a fake main loop runs; parsing and describing are
 * tested directly as static functions. Delegate callbacks are invoked by hand, and their results
 * are read from the window, the activation counter and a recording web view. A second fixture
 * copies sound files between folders inside a temporary directory. Expected local times rest on a
 * time zone that the tests set themselves.
 */
#include "app/notifications/Notifications.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/ScopedTimeZone.h"
#include "tests/fakes/FakeApplicationActivation.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeNotificationCenter.h"
#include "tests/fakes/PageEvents.h"

namespace norvane {
namespace {

// Members are built in declaration order and destroyed in reverse. The clock must therefore stay
// above the loop, and the loop and log above the bridge that uses them.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.setWebView(view);
        // The plugin gets a function instead of a window pointer, so a test can replace or reset
        // the window later and the plugin sees the change on its next look.
        plugin = std::make_shared<Notifications>(bridge, [this] { return window.get(); }, center, activation, log,
                                                 Notifications::SoundFolders{});
        bridge.registerPlugin(plugin);
    }

    // Runs one page call to its end. The completion writes into a local variable by reference, so
    // the loop is drained before returning. A call that never answers fails the expectation and
    // yields the text "no answer", which keeps later comparisons from reading an empty optional.
    Json call(const std::string& method, const Json& options = Json::object()) {
        std::optional<Json> result;
        // Only a Json answer is accepted here; std::get throws if the completion carries another
        // alternative.
        plugin->handle(method, options, Completion([&](Completion::Answer a) { result = std::get<Json>(a); }));
        loop.runUntilIdle();
        EXPECT_TRUE(result) << method << " answered";
        return result.value_or(Json("no answer"));
    }

    Json schedule(Json notifications) { return call("schedule", {{"notifications", std::move(notifications)}}); }

    // Fixes local time for the whole fixture, because calendar triggers are expressed in local
    // date components and would otherwise depend on the machine.
    ScopedTimeZone zone{"Europe/Berlin"};
    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    // Before the bridge: the bridge holds the plugin, which must go before them.
    FakeNotificationCenter center{loop};
    FakeApplicationActivation activation;
    std::unique_ptr<FakeMainWindow> window = std::make_unique<FakeMainWindow>(MainWindow::Spec{});
    Bridge bridge{loop, log};
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    // Ownership is shared with the bridge after registerPlugin, so resetting this pointer alone
    // would not destroy the plugin.
    std::shared_ptr<Notifications> plugin;
};

TEST_F(NotificationsTest, IsTheCentersDelegateForItsLifetime) {
    EXPECT_EQ(plugin->name(), "LocalNotifications");
    EXPECT_EQ(plugin->methods(), (std::vector<std::string>{"checkPermissions", "requestPermissions", "schedule", "update",
                                                            "cancel", "getPending", "getDeliveredNotifications",
                                                            "removeDeliveredNotifications", "registerActionTypes"}));
    EXPECT_EQ(plugin->events(), (std::vector<std::string>{"localNotificationActionPerformed"}));
    EXPECT_EQ(center.delegate, plugin.get());
    // The second plugin is not registered with the bridge, so this pointer is its owner and the
    // reset below destroys it. The newest plugin takes the delegate place, and its end clears that
    // place without handing it back to the first.
    auto second = std::make_shared<Notifications>(bridge, [] { return nullptr; }, center, activation, log,
                                                  Notifications::SoundFolders{});
    EXPECT_EQ(center.delegate, second.get());
    second.reset();
    EXPECT_EQ(center.delegate, nullptr) << "a destroyed plugin is never asked again";
}

// An "on" schedule gives a repeating calendar trigger holding just the components that were sent.
// The numeric id 5 becomes the center's text identifier "5", and the answer lists ids without the
// other fields.
TEST_F(NotificationsTest, DailyRepeatingNotification) {
    EXPECT_EQ(schedule(Json::array({{{"id", 5}, {"title", "Stretch"}, {"schedule", {{"on", {{"hour", 9}, {"minute", 0}}}}}}})),
              (Json{{"notifications", Json::array({{{"id", 5}}})}}));
    const auto* request = center.find("5");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->content.title, "Stretch");
    EXPECT_EQ(request->trigger.kind, NotificationTrigger::Kind::calendar);
    EXPECT_TRUE(request->trigger.repeats);
    EXPECT_EQ(request->trigger.components, (DateComponents{.hour = 9, .minute = 0}));
}

TEST_F(NotificationsTest, OnlyNumericIdsAreScheduledOneAfterTheOther) {
    center.failures["6"] = "disk full";
    // Text ids, missing ids and non-objects are skipped. Numbers are cut towards zero and limited
    // to 64 bits: 7.9 becomes 7, and 1e30 becomes 9223372036854775807.
    const Json entries = Json::array({{{"id", "5"}}, {{"title", "no id"}}, {{"id", 7.9}}, {{"id", 6}}, "not an object",
                                      {{"id", -3}}, {{"id", 1e30}}});
    std::optional<Json> result;
    // Calls handle directly because the call helper would drain the loop, and the state after the
    // first add could no longer be seen.
    plugin->handle("schedule", {{"notifications", entries}}, Completion([&](Completion::Answer a) { result = std::get<Json>(a); }));
    EXPECT_EQ(center.addOrder, (std::vector<std::string>{"7"})) << "the next add waits for the previous one";
    loop.runUntilIdle();
    EXPECT_EQ(center.addOrder, (std::vector<std::string>{"7", "6", "-3", "9223372036854775807"}));
    ASSERT_TRUE(result);
    // The failed id 6 is left out of the answer but does not stop the chain: -3 and the limited id
    // are still added after it.
    EXPECT_EQ(*result, (Json{{"notifications", Json::array({{{"id", 7}}, {{"id", -3}}, {{"id", INT64_MAX}}})}}));
    // Only the center's failure is logged; the skipped entries leave no line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].message, "schedule 6: disk full");
    EXPECT_EQ(log.lines[0].level, LogLevel::error);
    EXPECT_EQ(log.lines[0].category, "notifications");

    // A value that is not an array, or no value at all, counts as an empty list and is still
    // answered.
    EXPECT_EQ(call("schedule", {{"notifications", "5"}}), (Json{{"notifications", Json::array()}}));
    EXPECT_EQ(call("update"), (Json{{"notifications", Json::array()}}));
}

TEST_F(NotificationsTest, AtFormsGiveTheSameOneTimeLocalTrigger) {
    // 2025-05-01 08:30:00 UTC is 10:30:00 in Berlin (summer time).
    const DateComponents want{2025, 5, 1, 10, 30, 0, std::nullopt};
    // Fractions of a second are cut, not rounded: both 400 ms and .9 s past 08:30:00 still give
    // second 0. The +02:00 form names the same instant as the Z forms.
    const Json forms[] = {1746088200000.0, 1746088200400.0, "2025-05-01T08:30:00.000Z", "2025-05-01T08:30:00Z",
                          "2025-05-01T10:30:00+02:00", "2025-05-01T08:30:00.9Z"};
    for (const auto& at : forms) {
        const auto request = Notifications::makeRequest({{"id", 1}, {"schedule", {{"at", at}}}});
        ASSERT_TRUE(request) << at.dump();
        EXPECT_EQ(request->trigger.kind, NotificationTrigger::Kind::calendar) << at.dump();
        EXPECT_FALSE(request->trigger.repeats);
        EXPECT_EQ(request->trigger.components, want) << at.dump();
    }
    // An unreadable time does not drop the notification; it falls back to a non-repeating interval
    // trigger. The near misses are a space in place of the T and a 30 February, which is refused
    // and not rolled over into March.
    const Json immediate[] = {"tomorrow", "2025-05-01 08:30:00Z", "2025-02-30T08:30:00Z", true, Json::array(), nullptr};
    for (const auto& at : immediate) {
        const auto request = Notifications::makeRequest({{"id", 1}, {"schedule", {{"at", at}}}});
        ASSERT_TRUE(request);
        EXPECT_EQ(request->trigger, (NotificationTrigger{NotificationTrigger::Kind::timeInterval, {}, 1, false})) << at.dump();
    }
    for (const Json& schedule : {Json(nullptr), Json("daily"), Json::object()}) {
        const auto request = Notifications::makeRequest({{"id", 1}, {"schedule", schedule}});
        EXPECT_EQ(request->trigger.kind, NotificationTrigger::Kind::timeInterval) << schedule.dump();
    }

    // The "at" value alone would give a one-time trigger at 10:30. With "on" present, 15.7 is cut
    // to minute 15 and the trigger repeats.
    const auto both = Notifications::makeRequest(
        {{"id", 1}, {"schedule", {{"at", 1746088200000.0}, {"on", {{"weekday", 2}, {"hour", "9"}, {"minute", 15.7}}}}}});
    EXPECT_EQ(both->trigger.components, (DateComponents{.minute = 15, .weekday = 2})) << "on wins; a text hour stays unset";
    EXPECT_TRUE(both->trigger.repeats);
}

TEST_F(NotificationsTest, AtBeyondTheDateRangeIsClampedToItsEnds) {
    // A page can send any double; the ends of the JavaScript date range are
    // 275760-09-13 and -271821-04-20, 00:00 UTC (Berlin then kept +00:53:28 LMT).
    ScopedTimeZone utc{"UTC"};
    // The range reaches 8.64e15 ms, or 100 million days, to either side of 1970. One millisecond
    // more lands on the same end as 1e300, and the largest finite double does too. UTC is set for
    // this test so that the ends fall on midnight.
    const struct { double at; DateComponents want; } cases[] = {
        {1e300, {275760, 9, 13, 0, 0, 0, std::nullopt}},
        {8.64e15 + 1, {275760, 9, 13, 0, 0, 0, std::nullopt}},
        {-1e300, {-271821, 4, 20, 0, 0, 0, std::nullopt}},
        {1.7976931348623157e308, {275760, 9, 13, 0, 0, 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto request = Notifications::makeRequest({{"id", 1}, {"schedule", {{"at", c.at}}}});
        ASSERT_TRUE(request);
        EXPECT_EQ(request->trigger.kind, NotificationTrigger::Kind::calendar) << c.at;
        EXPECT_EQ(request->trigger.components, c.want) << c.at;
    }
}

TEST_F(NotificationsTest, ContentAndUserInfo) {
    const auto full = Notifications::makeRequest({{"id", 1}, {"title", "T"}, {"body", "B"}, {"threadIdentifier", "th"},
                                                  {"actionTypeId", "timer"}, {"sound", "timer-bell.wav"},
                                                  {"extra", {{"habit", "read"}, {"n", Json::array({1, 2})}}},
                                                  {"foreground", false}});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->content.title, "T");
    EXPECT_EQ(full->content.body, "B");
    EXPECT_EQ(full->content.threadIdentifier, "th");
    EXPECT_EQ(full->content.categoryIdentifier, "timer");
    EXPECT_EQ(full->content.sound, "timer-bell.wav");
    // The extra object is stored as JSON text within userInfo, while foreground stays a boolean.
    // describe later parses that text back, so both sides must keep the same key and form.
    EXPECT_EQ(full->content.userInfo, (Json{{"extra", R"({"habit":"read","n":[1,2]})"}, {"foreground", false}}));

    // Each wrongly typed field is ignored on its own and the request is still made. Comparing with
    // a default NotificationContent also shows that userInfo gains no leftover keys.
    const auto bare = Notifications::makeRequest({{"id", 1}, {"title", 3}, {"sound", 1}, {"extra", "plain text"},
                                                  {"foreground", "no"}, {"actionTypeId", nullptr}});
    EXPECT_EQ(bare->content, NotificationContent{}) << "wrong types fall back; a plain-text extra is dropped";
    const auto number = Notifications::makeRequest({{"id", 1}, {"extra", 4}});
    EXPECT_EQ(number->content.userInfo, Json::object());
}

TEST_F(NotificationsTest, DescribeReadsTheIdentifierAsASigned64BitNumber) {
    // One optional sign and then digits must fill the whole text; spaces, a second sign or
    // trailing letters give 0. A number past the 64-bit range also gives 0 and is not limited to
    // the nearest end: 9223372036854775808 becomes 0, unlike an oversized id when scheduling.
    const struct { const char* id; int64_t want; } cases[] = {
        {"12", 12}, {"+7", 7}, {"-7", -7}, {"007", 7}, {"7a", 0}, {"", 0}, {"-", 0}, {"+", 0}, {"+-7", 0}, {"-+7", 0}, {"--7", 0}, {" 7", 0}, {"7 ", 0},
        {"abc", 0}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(Notifications::describe(c.id, {})["id"], c.want) << c.id;

    NotificationContent content{"T", "B", "", "", std::nullopt, {{"extra", "[1,{\"a\":null}]"}}};
    EXPECT_EQ(Notifications::describe("1", content), (Json{{"id", 1}, {"title", "T"}, {"body", "B"}, {"extra", {1, {{"a", nullptr}}}}}));
    // The extra key is left out when its text is broken JSON, when it parses to a plain number,
    // and when the stored value is not text at all.
    for (const Json& info : {Json{{"extra", "{broken"}}, Json{{"extra", "3"}}, Json{{"extra", Json::object()}}}) {
        content.userInfo = info;
        EXPECT_FALSE(Notifications::describe("1", content).contains("extra")) << info.dump();
    }
}

TEST_F(NotificationsTest, ListsCancelsAndUpdates) {
    schedule(Json::array({{{"id", 5}, {"title", "old"}, {"extra", {{"k", "v"}}}, {"schedule", {{"on", {{"hour", 8}}}}}},
                          {{"id", 6}, {"title", "six"}}}));
    // Put into the center directly, as an identifier that is not a number cannot come from
    // schedule. It is still listed, with id 0.
    center.pending.push_back({"reminder-x", {"x", "", "", "", std::nullopt, Json::object()}, {}});
    EXPECT_EQ(call("getPending"), (Json{{"notifications", Json::array({
                                           {{"id", 5}, {"title", "old"}, {"body", ""}, {"extra", {{"k", "v"}}}},
                                           {{"id", 6}, {"title", "six"}, {"body", ""}},
                                           {{"id", 0}, {"title", "x"}, {"body", ""}},
                                       })}}));

    // Scheduling id 5 again reuses the identifier "5", so the daily 08:00 request gives way to a
    // one-time one and does not stay beside it.
    schedule(Json::array({{{"id", 5}, {"title", "new"}, {"schedule", {{"at", 1746088200000.0}}}}}));
    ASSERT_TRUE(center.find("5"));
    EXPECT_EQ(center.find("5")->content.title, "new") << "update replaces content";
    EXPECT_FALSE(center.find("5")->trigger.repeats) << "and trigger";

    // Entries follow the same rule as in schedule: an object with a numeric id. The text "6" and
    // the bare 7 are passed over without failing the call, which answers null.
    EXPECT_EQ(call("cancel", {{"notifications", Json::array({{{"id", 5}}, {{"id", "6"}}, 7})}}), Json(nullptr));
    EXPECT_FALSE(center.find("5"));
    EXPECT_TRUE(center.find("6")) << "a text id is not a notification id";

    center.delivered = {{"1", {"a", "", "", "", std::nullopt, Json::object()}, {}},
                        {"2", {"b", "", "", "", std::nullopt, Json::object()}, {}}};
    EXPECT_EQ(call("getDeliveredNotifications")["notifications"].size(), 2u);
    // Ids are cut here as they are when scheduling, so 1.2 removes the notification "1".
    EXPECT_EQ(call("removeDeliveredNotifications", {{"notifications", Json::array({{{"id", 1.2}}})}}), Json(nullptr));
    EXPECT_EQ(call("getDeliveredNotifications"),
              (Json{{"notifications", Json::array({{{"id", 2}, {"title", "b"}, {"body", ""}}})}}));
}

TEST_F(NotificationsTest, ActionTypesReplaceAllCategories) {
    // An action needs both an id and a title, and its foreground flag defaults to false. A type
    // without a text id is dropped, while one whose actions are not an array is kept with no
    // actions.
    EXPECT_EQ(call("registerActionTypes",
                   {{"types", Json::array({{{"id", "timer"},
                                            {"actions", Json::array({{{"id", "snooze"}, {"title", "Snooze"}},
                                                                     {{"id", "open"}, {"title", "Open"}, {"foreground", true}},
                                                                     {{"id", "no-title"}},
                                                                     {{"title", "no id"}}})}},
                                           {{"id", 3}},
                                           {{"id", "plain"}, {"actions", "none"}}})}}),
              Json(nullptr));
    EXPECT_EQ(center.categories,
              (std::vector<NotificationCategory>{{"timer", {{"snooze", "Snooze", false}, {"open", "Open", true}}}, {"plain", {}}}));
    // Each registration replaces the whole set, so an empty list removes the categories registered
    // before.
    call("registerActionTypes", {{"types", Json::array()}});
    EXPECT_TRUE(center.categories.empty());
}

TEST_F(NotificationsTest, PermissionTexts) {
    const struct { AuthorizationStatus status; const char* want; } cases[] = {
        {AuthorizationStatus::notDetermined, "prompt"}, {AuthorizationStatus::denied, "denied"},
        {AuthorizationStatus::authorized, "granted"}, {AuthorizationStatus::provisional, "granted"},
        {AuthorizationStatus::ephemeral, "granted"},
    };
    for (const auto& c : cases) {
        center.status = c.status;
        EXPECT_EQ(call("checkPermissions"), (Json{{"display", c.want}}));
    }
    // The answer must reflect the status after the user has replied, not the "prompt" state before
    // it. The count of one also shows that the checkPermissions calls above asked nothing.
    center.status = AuthorizationStatus::notDetermined;
    center.userAnswer = AuthorizationStatus::denied;
    EXPECT_EQ(call("requestPermissions"), (Json{{"display", "denied"}}));
    EXPECT_EQ(center.authorizationRequests, 1);
}

TEST_F(NotificationsTest, PresentationWhileRunning) {
    // Only a boolean false asks for quiet; the text "false" is shown in full. With false, an
    // active application shows nothing, an inactive one with a window in sight is silent, and one
    // whose window is hidden, minimised or gone shows in full. The last field has a default so
    // that a single row needs to set it.
    const struct { Json userInfo; bool active; bool windowVisible; bool hasWindow; PresentationOptions want; bool minimised = false; } cases[] = {
        {Json::object(), true, true, true, PresentationOptions::full},
        {{{"foreground", true}}, true, true, true, PresentationOptions::full},
        {{{"foreground", "false"}}, true, true, true, PresentationOptions::full},
        {{{"foreground", false}}, true, true, true, PresentationOptions::none},
        {{{"foreground", false}}, false, true, true, PresentationOptions::silent},
        {{{"foreground", false}}, false, true, true, PresentationOptions::full, true},  // minimised: out of sight
        {{{"foreground", false}}, false, false, true, PresentationOptions::full},
        {{{"foreground", false}}, false, false, false, PresentationOptions::full},
    };
    for (const auto& c : cases) {
        activation.active = c.active;
        window = c.hasWindow ? std::make_unique<FakeMainWindow>(MainWindow::Spec{}) : nullptr;
        if (window) window->visible = c.windowVisible;
        if (window) window->minimised = c.minimised;
        NotificationRequest request;
        request.content.userInfo = c.userInfo;
        // Collects the answers in a list so that a missing or repeated reply is noticed. The loop
        // is not run, so the reply must come before willPresent returns.
        std::vector<PresentationOptions> answers;
        plugin->willPresent(request, [&](PresentationOptions o) { answers.push_back(o); });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.want) << c.userInfo.dump() << " active " << c.active << " visible " << c.windowVisible
                                      << " minimised " << c.minimised;
    }
}

TEST_F(NotificationsTest, AnswersBecomeHeldEvents) {
    NotificationRequest request;
    request.identifier = "42";
    request.content = {"Done", "Well done", "", "timer", std::nullopt, {{"extra", R"({"habit":"h1"})"}}};
    // The open row must stay last: the window and activation counters are not reset between rows,
    // so a tap placed earlier would make the following rows look as if they had brought the window
    // forward.
    const struct { NotificationResponse::Kind kind; const char* action; const char* want; bool brought; } cases[] = {
        {NotificationResponse::Kind::dismiss, "", "dismiss", false},
        {NotificationResponse::Kind::action, "snooze", "snooze", false},
        {NotificationResponse::Kind::open, "", "tap", true},
    };
    for (const auto& c : cases) {
        int completions = 0;
        plugin->didReceive({c.kind, c.action, request}, [&] { ++completions; });
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(window->presentCount > 0, c.brought) << c.want;
        EXPECT_EQ(activation.activations > 0, c.brought) << c.want;
    }
    EXPECT_TRUE(pageEvents(*view).empty()) << "held until the page listens";
    EXPECT_EQ(bridge.heldCount("LocalNotifications/localNotificationActionPerformed"), 3u);

    // Adding the first listener releases the held events at once and in the order they occurred.
    bridge.didReceiveScriptMessage(
        Json{{"pluginId", "LocalNotifications"}, {"methodName", "addListener"},
             {"options", {{"eventName", "localNotificationActionPerformed"}}}},
        [](ScriptReplyValue) {});
    const auto events = pageEvents(*view);
    ASSERT_EQ(events.size(), 3u);
    const Json description{{"id", 42}, {"title", "Done"}, {"body", "Well done"}, {"extra", {{"habit", "h1"}}}};
    EXPECT_EQ(events[0].data, (Json{{"actionId", "dismiss"}, {"notification", description}}));
    EXPECT_EQ(events[1].data["actionId"], "snooze");
    EXPECT_EQ(events[2].data["actionId"], "tap");
    EXPECT_EQ(events[2].eventName, "localNotificationActionPerformed");

    // The window getter now returns null. The listener is already registered, so the next event
    // reaches the page without being held.
    window.reset();
    request.identifier = "not-a-number";
    // The byte 0xff cannot occur in valid UTF-8, so the description fails to encode. The event is
    // still sent, with an empty object in place of the description.
    request.content.title = std::string("bad \xff utf-8");
    plugin->didReceive({NotificationResponse::Kind::open, "", request}, [] {});
    const auto last = pageEvents(*view).back().data;
    EXPECT_EQ(last["notification"], Json::object()) << "a description that cannot be encoded is an empty object";
    EXPECT_EQ(activation.activations, 2) << "a tap activates also without a window";
}

// Gives each test its own source folder with sample files. The target folder is not created here,
// so tests can see whether installSounds creates it.
class InstallSoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart; the removal below clears anything a
        // run with the same name left behind.
        root = std::filesystem::temp_directory_path() / ("norvane-sounds-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "web");
        // Only timer-bell.wav should qualify. The others each miss the pattern in one way: a
        // capital T, another extension, no prefix, or .wav not at the end.
        for (const char* name : {"timer-bell.wav", "Timer-x.wav", "timer-a.mp3", "notes.txt", "timer-.wav.bak"})
            write(root / "web" / name, name);
        // A folder whose name matches the pattern, to show that the name alone is not enough to be
        // copied.
        std::filesystem::create_directories(root / "web" / "timer-dir.wav");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next step reads them.
    static void write(const std::filesystem::path& file, const std::string& bytes) { std::ofstream(file) << bytes; }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The target folder must exist, as the directory iterator throws otherwise. Names are sorted
    // because iteration order is unspecified.
    std::vector<std::string> installed() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / "home/.local/share/sounds"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path root;
};

TEST_F(InstallSoundsTest, CopiesOnlyTimerWavFilesAndNeverOverwrites) {
    const Notifications::SoundFolders folders{root / "web", root / "home/.local/share/sounds"};
    Notifications::installSounds(folders);
    EXPECT_EQ(installed(), (std::vector<std::string>{"timer-bell.wav"}));

    // Changes the installed copy and adds a new source, so the second run must tell the two apart:
    // the existing file keeps its bytes and only timer-new.wav is copied.
    write(root / "home/.local/share/sounds/timer-bell.wav", "the user's own");
    write(root / "web" / "timer-new.wav", "new");
    Notifications::installSounds(folders);
    EXPECT_EQ(read(root / "home/.local/share/sounds/timer-bell.wav"), "the user's own");
    EXPECT_EQ(installed(), (std::vector<std::string>{"timer-bell.wav", "timer-new.wav"}));
}

TEST_F(InstallSoundsTest, MissingFoldersEndItQuietly) {
    Notifications::installSounds({root / "absent", root / "home/.local/share/sounds"});
    EXPECT_FALSE(std::filesystem::exists(root / "home/.local/share/sounds")) << "nothing to list: stop before creating";
    // Either folder may be given as an empty path. These calls have no expectations; the test
    // fails if an exception escapes.
    Notifications::installSounds({root / "web", {}});
    Notifications::installSounds({{}, root / "home/.local/share/sounds"});
    write(root / "blocker", "a file where the folder should be");
    // The parent of the target is a regular file, so the folder cannot be created, and that error
    // must not escape either.
    Notifications::installSounds({root / "web", root / "blocker" / "sounds"});
}

}  // namespace
}  // namespace norvane
