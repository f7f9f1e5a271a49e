#include "app/notifications/LocalNotificationCenter.h"

#include <gtest/gtest.h>


#include "app/notifications/InternetDate.h"
#include "platform/LocalTime.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/ScopedTimeZone.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {
namespace {

Instant at(const char* text) { return *parseInternetDate(text, FractionalSeconds::absent); }

// Records what the center asks and answers with the options the test chose.
struct RecordingDelegate final : NotificationCenterDelegate {
    void willPresent(const NotificationRequest& request, std::function<void(PresentationOptions)> completion) override {
        presented.push_back(request.identifier);
        completion(options);
    }
    void didReceive(const NotificationResponse& response, std::function<void()> completion) override {
        responses.push_back(response);
        completion();
    }
    PresentationOptions options = PresentationOptions::full;
    std::vector<std::string> presented;
    std::vector<NotificationResponse> responses;
};

NotificationRequest once(const std::string& id, const char* localDate, std::string category = "") {
    NotificationRequest r;
    r.identifier = id;
    r.content.title = "title " + id;
    r.content.categoryIdentifier = std::move(category);
    const Instant when = at(localDate);
    const CivilTime t = localTime(when);
    r.trigger = {NotificationTrigger::Kind::calendar, {t.year, t.month, t.day, t.hour, t.minute, t.second, std::nullopt}, 0, false};
    return r;
}

NotificationRequest daily(const std::string& id, int hour, int minute) {
    NotificationRequest r;
    r.identifier = id;
    r.content.title = "daily " + id;
    r.trigger = {NotificationTrigger::Kind::calendar, {.hour = hour, .minute = minute}, 0, true};
    return r;
}

class LocalNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.set(at("2026-03-27T12:00:00+01:00"));
        start();
    }

    void start() {
        center = std::make_unique<LocalNotificationCenter>(loop, clock, store, server, log, "/home/u/.local/share/sounds");
        center->setDelegate(&delegate);
    }
    void restart() {
        center.reset();
        start();
    }

    std::optional<std::string> add(NotificationRequest request) {
        std::optional<std::optional<std::string>> result;
        center->add(std::move(request), [&](std::optional<std::string> error) { result = std::move(error); });
        EXPECT_FALSE(result) << "completions come later";
        loop.runUntilIdle();
        return result.value_or("no answer");
    }
    std::vector<std::string> ids(bool pendingList) {
        std::vector<std::string> out;
        auto collect = [&](std::vector<NotificationRequest> list) {
            for (const auto& r : list) out.push_back(r.identifier);
        };
        if (pendingList) center->pendingRequests(collect);
        else center->deliveredNotifications(collect);
        loop.runUntilIdle();
        return out;
    }
    // A millisecond past the date: the clock's sums of seconds are not exact.
    void advanceTo(const char* date) { loop.advance(at(date) - clock.now() + Duration{0.001}); }

    ScopedTimeZone zone{"Europe/Berlin"};
    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    MemorySettingsStore store;
    FakeNotificationServer server;
    RecordingDelegate delegate;
    std::unique_ptr<LocalNotificationCenter> center;
};

TEST_F(LocalNotificationCenterTest, DeliversAtTheDateWithTheCategoryButtonsAndSound) {
    center->setCategories({{"timer", {{"snooze", "Snooze", false}, {"default", "Done", true}}}});
    auto request = once("5", "2026-03-27T12:00:02+01:00", "timer");
    request.content.sound = "timer-bell.wav";
    request.content.body = "Time is up";
    EXPECT_EQ(add(request), std::nullopt);
    EXPECT_EQ(ids(true), (std::vector<std::string>{"5"}));
    loop.advance(Duration{1.5});
    EXPECT_TRUE(server.history.empty());
    loop.advance(Duration{0.5});
    ASSERT_EQ(server.history.size(), 1u);
    const auto& shown = server.history[0];
    EXPECT_EQ(shown.summary, "title 5");
    EXPECT_EQ(shown.body, "Time is up");
    ASSERT_EQ(shown.actions.size(), 2u);
    EXPECT_EQ(shown.actions[0].label, "Snooze");
    EXPECT_NE(shown.actions[1].key, "default") << "a page action named default is not a click";
    EXPECT_EQ(shown.sound, DesktopNotification::Sound::file);
    EXPECT_EQ(shown.soundFile, "/home/u/.local/share/sounds/timer-bell.wav");
    EXPECT_EQ(delegate.presented, (std::vector<std::string>{"5"}));
    EXPECT_TRUE(ids(true).empty());
    EXPECT_EQ(ids(false), (std::vector<std::string>{"5"}));
}

TEST_F(LocalNotificationCenterTest, PresentationOptionsAndSoundNames) {
    const struct { PresentationOptions options; std::optional<std::string> sound; bool shown; DesktopNotification::Sound want; } cases[] = {
        {PresentationOptions::full, std::nullopt, true, DesktopNotification::Sound::standard},
        {PresentationOptions::silent, "timer-bell.wav", true, DesktopNotification::Sound::none},
        {PresentationOptions::none, std::nullopt, false, {}},
        {PresentationOptions::full, "../../../etc/passwd", true, DesktopNotification::Sound::standard},
        {PresentationOptions::full, "..", true, DesktopNotification::Sound::standard},
    };
    int n = 0;
    for (const auto& c : cases) {
        delegate.options = c.options;
        auto request = once(std::to_string(++n), "2026-03-27T12:00:00+01:00");
        request.content.sound = c.sound;
        const size_t before = server.history.size();
        add(request);
        loop.advance(Duration{0.01});
        ASSERT_EQ(server.history.size(), before + (c.shown ? 1 : 0)) << n;
        if (c.shown) {
            EXPECT_EQ(server.history.back().sound, c.want) << n;
        }
    }
    EXPECT_EQ(ids(false).size(), 5u) << "a notification not shown is still delivered";
}

TEST_F(LocalNotificationCenterTest, DailyTriggerFollowsTheLocalClockAcrossDaylightSaving) {
    add(daily("d", 9, 0));
    add(daily("gap", 2, 30));
    loop.advance(Duration{4 * 86400});
    EXPECT_EQ(server.history.size(), 8u) << "each fires once a day, also on the day 02:30 does not exist";
    EXPECT_EQ(secondsSince1970(*center->nextFireDate("d")), secondsSince1970(at("2026-04-01T09:00:00+02:00")));
    EXPECT_EQ(secondsSince1970(*center->nextFireDate("gap")), secondsSince1970(at("2026-04-01T02:30:00+02:00")));
}

TEST_F(LocalNotificationCenterTest, EachDailyDateIsTheLocalNineOClock) {
    add(daily("d", 9, 0));
    const char* expected[] = {"2026-03-28T09:00:00+01:00", "2026-03-29T09:00:00+02:00", "2026-03-30T09:00:00+02:00"};
    for (const char* want : expected) {
        ASSERT_EQ(secondsSince1970(*center->nextFireDate("d")), secondsSince1970(at(want))) << want;
        const size_t before = server.history.size();
        advanceTo(want);
        EXPECT_EQ(server.history.size(), before + 1) << want;
    }
    EXPECT_EQ(ids(true), (std::vector<std::string>{"d"})) << "a repeating request stays pending";
}

// A machine that slept through many dates wakes with its clock far ahead in
// one step: a repeating request is delivered once, and its next date is the
// first one after the wake-up, not the next of those it slept through.
TEST_F(LocalNotificationCenterTest, ARepeatingRequestFiresOnceAfterTheMachineSlept) {
    NotificationRequest everyMinute;
    everyMinute.identifier = "interval";
    everyMinute.trigger = {NotificationTrigger::Kind::timeInterval, {}, 60, true};
    NotificationRequest halfPast;
    halfPast.identifier = "hourly";
    halfPast.trigger = {NotificationTrigger::Kind::calendar, {.minute = 30}, 0, true};
    const struct {
        NotificationRequest request;
        const char* wake;
        const char* next;
        double early = 0;  // seconds before `wake` the machine woke
    } cases[] = {
        {everyMinute, "2026-03-30T08:00:30+02:00", "2026-03-30T08:01:30+02:00"},
        {daily("daily", 9, 0), "2026-03-30T10:00:00+02:00", "2026-03-31T09:00:00+02:00"},
        {halfPast, "2026-03-30T10:00:00+02:00", "2026-03-30T10:30:00+02:00"},
        // Woken a hair before an occurrence, which counts as due: the next
        // date is the one after it, and the request goes on repeating.
        {daily("daily", 9, 0), "2026-03-30T09:00:00+02:00", "2026-03-31T09:00:00+02:00", 0.0005},
    };
    for (const auto& c : cases) {
        clock.set(at("2026-03-27T12:00:00+01:00"));
        add(c.request);
        const size_t before = server.history.size();
        clock.set(instantFromSeconds(secondsSince1970(at(c.wake)) - c.early));  // the loop slept too
        loop.advance(Duration{0});
        EXPECT_EQ(server.history.size(), before + 1) << c.request.identifier << ": one delivery on waking";
        ASSERT_TRUE(center->nextFireDate(c.request.identifier)) << c.request.identifier;
        EXPECT_EQ(secondsSince1970(*center->nextFireDate(c.request.identifier)), secondsSince1970(at(c.next)))
            << c.request.identifier;
        center->removePendingRequests({c.request.identifier});
    }
}

TEST_F(LocalNotificationCenterTest, PendingRequestsSurviveARestart) {
    center->setCategories({{"timer", {{"snooze", "Snooze", false}}}});
    add(once("missed", "2026-03-27T13:00:00+01:00", "timer"));
    add(once("later", "2026-03-28T13:00:00+01:00"));
    add(daily("daily", 12, 30));
    NotificationRequest soon;
    soon.identifier = "interval";
    soon.trigger = {NotificationTrigger::Kind::timeInterval, {}, 5400, false};
    add(soon);
    const auto intervalDate = center->nextFireDate("interval");
    center.reset();  // quit before anything fired

    clock.set(at("2026-03-27T14:00:00+01:00"));
    start();
    EXPECT_EQ(ids(true), (std::vector<std::string>{"missed", "later", "daily", "interval"}));
    EXPECT_EQ(secondsSince1970(*center->nextFireDate("interval")), secondsSince1970(*intervalDate));
    EXPECT_EQ(secondsSince1970(*center->nextFireDate("daily")), secondsSince1970(at("2026-03-28T12:30:00+01:00")))
        << "a repeating request waits for its next match";
    loop.runUntilIdle();
    loop.advance(Duration{0});
    ASSERT_EQ(server.history.size(), 2u) << "the missed one-time and the passed interval are made up at start";
    EXPECT_EQ(server.history[0].summary, "title missed");
    EXPECT_EQ(server.history[0].actions.size(), 1u) << "categories survive too";
    EXPECT_EQ(ids(true), (std::vector<std::string>{"later", "daily"}));

    server.keepsAcrossRestarts = true;
    restart();
    EXPECT_EQ(ids(false), (std::vector<std::string>{"missed", "interval"}))
        << "delivered stays until removed where the server keeps it by identifier";
    server.keepsAcrossRestarts = false;
    restart();
    EXPECT_TRUE(ids(false).empty()) << "out of reach of this run: stale";
    loop.advance(LocalNotificationCenter::saveDelay);
    EXPECT_TRUE(store.values.at("notifications")["delivered"].empty());
}

// Earlier runs wrote the server's numbers for shown notifications. A server
// that restarted (logout, login) hands the same numbers to new notifications,
// ours or another application's: they must never name anything now.
TEST_F(LocalNotificationCenterTest, ServerNumbersOfAnEarlierRunAreNeverUsed) {
    add(once("old", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    center.reset();
    auto state = store.values.at("notifications");
    state["delivered"][0]["shownAs"] = 1;  // as earlier versions kept it
    store.values["notifications"] = state;

    server = FakeNotificationServer{};  // the server restarted too
    start();
    add(once("new", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    center->removeDeliveredNotifications({"old"});
    EXPECT_TRUE(server.closed.empty()) << "nothing of this run was shown as old";
    server.act("new", NotificationServer::defaultActionKey);
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0].request.identifier, "new");
    EXPECT_EQ(delegate.responses[0].request.content.title, "title new");
}

TEST_F(LocalNotificationCenterTest, AnswersWaitForNoShowAndAFailedShowIsLogged) {
    server.holdShows = true;
    add(once("1", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    EXPECT_EQ(server.held.size(), 1u) << "the show is under way while the loop goes on";
    server.act("1", NotificationServer::defaultActionKey);
    EXPECT_EQ(delegate.responses.size(), 1u) << "a click may arrive before the server's reply";
    server.answerShows();
    add(once("2", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    server.answerShows("the notification server did not answer");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"deliver 2: the notification server did not answer"}));
    center->removeDeliveredNotifications({"2"});
    EXPECT_TRUE(server.closed.empty()) << "a notification that never showed is not closed";
}

TEST_F(LocalNotificationCenterTest, AnswersReachTheDelegateOnce) {
    center->setCategories({{"timer", {{"snooze", "Snooze", false}, {"open", "Open", true}}}});
    int broughtForward = 0;
    center->onForegroundAction = [&] {
        EXPECT_EQ(delegate.responses.size(), 3u) << "before the delegate hears it";
        ++broughtForward;
    };
    for (const char* id : {"1", "2", "3", "4"}) add(once(id, "2026-03-27T12:00:00+01:00", "timer"));
    loop.advance(Duration{0.01});
    ASSERT_EQ(server.onScreen.size(), 4u);
    server.act("1", NotificationServer::defaultActionKey);
    server.closeBy("1", NotificationServer::CloseReason::dismissed);  // servers close after an action
    server.act("2", server.history[1].actions[0].key);
    server.closeBy("3", NotificationServer::CloseReason::dismissed);
    server.closeBy("4", NotificationServer::CloseReason::expired);
    server.act("99", NotificationServer::defaultActionKey);

    ASSERT_EQ(delegate.responses.size(), 3u);
    EXPECT_EQ(delegate.responses[0].kind, NotificationResponse::Kind::open);
    EXPECT_EQ(delegate.responses[0].request.identifier, "1");
    EXPECT_EQ(delegate.responses[1].kind, NotificationResponse::Kind::action);
    EXPECT_EQ(delegate.responses[1].actionIdentifier, "snooze");
    EXPECT_EQ(delegate.responses[2].kind, NotificationResponse::Kind::dismiss);
    EXPECT_EQ(delegate.responses[2].request.content.title, "title 3");
    EXPECT_EQ(ids(false), (std::vector<std::string>{"4"})) << "an expired banner stays in the delivered list";
    EXPECT_EQ(broughtForward, 0);

    add(once("5", "2026-03-27T12:00:00+01:00", "timer"));
    loop.advance(Duration{0.01});
    server.act("5", server.history.back().actions[1].key);
    EXPECT_EQ(broughtForward, 1) << "a foreground action brings the application forward";
    EXPECT_EQ(delegate.responses.back().actionIdentifier, "open");
}

// Anyone on the session bus can send an answer naming any action: only the
// buttons the notification's category defines reach the page.
TEST_F(LocalNotificationCenterTest, AnswersNamingAnActionTheCategoryLacksAreIgnored) {
    center->setCategories({{"timer", {{"snooze", "Snooze", false}}}, {"other", {{"open", "Open", true}}}});
    add(once("1", "2026-03-27T12:00:00+01:00", "timer"));
    add(once("2", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    int broughtForward = 0;
    center->onForegroundAction = [&] { ++broughtForward; };

    const struct {
        const char* key;
        const char* action;
    } forged[] = {
        {"1", "action:open"},       // another category's button, one that would bring the window forward
        {"1", "action:Snooze"},     // names compare exactly
        {"1", "action:"},
        {"2", "action:snooze"},     // a notification without a category has no buttons
    };
    for (const auto& f : forged) server.act(f.key, f.action);
    EXPECT_TRUE(delegate.responses.empty());
    EXPECT_EQ(broughtForward, 0);
    EXPECT_EQ(ids(false), (std::vector<std::string>{"1", "2"})) << "an ignored answer leaves the notification delivered";
    EXPECT_EQ(log.messages().size(), std::size(forged)) << "each ignored answer is logged";
    EXPECT_EQ(log.messages().front(), "answer 1: category timer has no action open; ignored");

    server.act("1", "action:snooze");
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0].actionIdentifier, "snooze");
}

TEST_F(LocalNotificationCenterTest, ReplacingCancellingAndRemoving) {
    add(once("5", "2026-03-27T15:00:00+01:00"));
    auto replacement = once("5", "2026-03-27T12:30:00+01:00");
    replacement.content.title = "new";
    add(replacement);
    EXPECT_EQ(ids(true), (std::vector<std::string>{"5"}));
    loop.advance(Duration{1800});
    ASSERT_EQ(server.history.size(), 1u);
    EXPECT_EQ(server.history[0].summary, "new");
    loop.advance(Duration{3 * 3600});
    EXPECT_EQ(server.history.size(), 1u) << "the replaced date is gone";

    add(once("5", "2026-03-27T16:00:00+01:00"));
    loop.advance(Duration{1800});
    EXPECT_EQ(server.onScreen.size(), 1u) << "a new delivery of the same id replaces the shown one";

    add(once("6", "2026-03-27T18:00:00+01:00"));
    center->removePendingRequests({"6", "unknown"});
    EXPECT_TRUE(ids(true).empty());
    EXPECT_FALSE(center->nextFireDate("6"));

    center->removeDeliveredNotifications({"5"});
    EXPECT_EQ(server.closed, (std::vector<std::string>{"5"}));
    EXPECT_TRUE(ids(false).empty());
}

TEST_F(LocalNotificationCenterTest, InvalidTriggersFailTheAdd) {
    NotificationRequest never = daily("x", 25, 0);
    EXPECT_EQ(add(never), "the calendar trigger never fires");
    NotificationRequest fast;
    fast.identifier = "y";
    fast.trigger = {NotificationTrigger::Kind::timeInterval, {}, 10, true};
    EXPECT_TRUE(add(fast).has_value());
    EXPECT_TRUE(ids(true).empty());
}

TEST_F(LocalNotificationCenterTest, ABurstOfChangesIsWrittenOnce) {
    for (int i = 0; i < 200; ++i) add(once(std::to_string(i), "2026-03-28T12:00:00+01:00"));
    EXPECT_EQ(store.writes, 0);
    loop.advance(LocalNotificationCenter::saveDelay);
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.values.at("notifications")["pending"].size(), 200u);
    EXPECT_EQ(loop.pendingTimers(), 1u) << "one alarm for all pending requests";
}

TEST_F(LocalNotificationCenterTest, UnreadableStateStartsEmpty) {
    server.keepsAcrossRestarts = true;
    // Repeating every 0 and every 30 seconds, due long ago: add() refuses such
    // requests, and read back they would fire without end.
    const Json tooFast = Json::array({{{"identifier", "zero"},
                                       {"trigger", {{"kind", "timeInterval"}, {"interval", 0}, {"repeats", true}}},
                                       {"fireDate", 1000}},
                                      {{"identifier", "thirty"},
                                       {"trigger", {{"kind", "timeInterval"}, {"interval", 30}, {"repeats", true}}},
                                       {"fireDate", 1000}}});
    for (const Json& bad : {Json("x"), Json{{"pending", 3}}, Json{{"pending", tooFast}}, Json{{"pending", Json::array({1, {{"identifier", 2}}, {{"identifier", "i"}, {"trigger", {{"kind", "timeInterval"}}}}})},
                                                                   {"delivered", {{{"identifier", "d"}, {"shownAs", -1}}}},
                                                                   {"categories", Json::array({{{"identifier", "c"}, {"actions", Json::array({{{"identifier", "a"}, {"title", "A"}, {"foreground", "yes"}}})}}})}}}) {
        store.values["notifications"] = bad;
        restart();
        EXPECT_TRUE(ids(true).empty()) << bad.dump();
        loop.advance(Duration{0});
        EXPECT_TRUE(server.history.empty()) << bad.dump();
    }
    EXPECT_EQ(ids(false), (std::vector<std::string>{"d"}));
}

TEST_F(LocalNotificationCenterTest, AuthorizationFollowsTheServer) {
    for (bool running : {true, false}) {
        server.running = running;
        std::optional<AuthorizationStatus> status;
        center->authorizationStatus([&](AuthorizationStatus s) { status = s; });
        EXPECT_FALSE(status) << "answers come later";
        loop.runUntilIdle();
        EXPECT_EQ(status, running ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    }
    add(once("1", "2026-03-27T12:00:00+01:00"));
    loop.advance(Duration{0.01});
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "deliver 1: no notification server");
    EXPECT_EQ(ids(false), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace norvane
