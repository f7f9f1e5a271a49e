/*
 * Exercises the timer shown in the tray, from parsing a session to the title, the menu and the
 * commands sent back to the page. The page hands over a session with sync; the plugin then shows
 * an item, refreshes its title through a ticker on the main loop and moves through upcoming steps
 * as their times pass. Choosing a menu entry does not alter the session: it queues a command and
 * emits an event, and the page collects the queue with takeCommands. Times are milliseconds
 * relative to a fake clock, so each test decides exactly what has already passed.
 */
#include "app/timer/MenuBarTimer.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeStatusBar.h"
#include "tests/fakes/PageEvents.h"

namespace norvane {
namespace {

class MenuBarTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.setWebView(view);
        // Owned through a shared pointer so that a test can drop it and watch whether anything
        // else still holds it.
        timer = std::make_shared<MenuBarTimer>(bridge, [this] { ++windowShown; }, loop, clock, bar);
    }

    // Expects a JSON answer before handle returns; an error answer makes std::get throw and so
    // fails the test.
    Json call(const std::string& method, const Json& options = Json::object()) {
        std::optional<Json> result;
        timer->handle(method, options, Completion([&](Completion::Answer a) { result = std::get<Json>(a); }));
        EXPECT_TRUE(result) << method << " answers at once";
        return result.value_or(Json("no answer"));
    }

    // Milliseconds since 1970 of now + offset seconds.
    double ms(double offsetSeconds = 0) const { return millisecondsSince1970(clock.now()) + offsetSeconds * 1000; }

    void sync(Json session) { EXPECT_EQ(call("sync", {{"session", std::move(session)}}), Json(nullptr)); }
    std::string title() const { return bar.live() ? bar.live()->title : "<no item>"; }

    FakeClock clock;
    // Advancing the loop moves the clock and runs the ticks that fall due; advancing only the
    // clock changes the time without a tick.
    FakeMainLoop loop{clock};
    CaptureLog log;
    Bridge bridge{loop, log};
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    FakeStatusBar bar;
    int windowShown = 0;
    // Declared last, so it is destroyed before the bar, loop and bridge it was given.
    std::shared_ptr<MenuBarTimer> timer;
};

TEST(MenuBarTimerSessionTest, ParsesWithFallbacksAndRejectsWhatCannotBeShown) {
    // A start of 0 is a valid time and must not be treated as missing; only runId and startedAt
    // are required.
    const auto minimal = MenuBarTimer::Session::parse({{"runId", "r1"}, {"startedAt", 0}});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->habitName, "Focus");
    EXPECT_EQ(minimal->phase, "work");
    EXPECT_FALSE(minimal->endsAt) << "no end: counts up";
    EXPECT_EQ(minimal->round, 1);
    EXPECT_EQ(minimal->rounds, 1);
    EXPECT_FALSE(minimal->pausedAt);
    EXPECT_TRUE(minimal->upcoming.empty());

    // In turn: no runId, a runId that is a number, a start given as a string, no start, and a
    // value that is not an object.
    const Json invalid[] = {
        {{"startedAt", 0}},
        {{"runId", 7}, {"startedAt", 0}},
        {{"runId", "r1"}, {"startedAt", "0"}},
        {{"runId", "r1"}},
        Json::array({"r1"}),
    };
    for (const auto& d : invalid) EXPECT_FALSE(MenuBarTimer::Session::parse(d)) << d.dump();

    const auto full = MenuBarTimer::Session::parse({
        {"runId", "r2"}, {"startedAt", 1500.5}, {"habitName", 3}, {"phase", "break"}, {"endsAt", 9000},
        {"round", 2.9}, {"rounds", 4}, {"pausedAt", "soon"},
        {"upcoming", Json::array({{{"phase", "work"}, {"endsAt", 10000}, {"round", 3}},
                                  {{"phase", "break"}},
                                  "not a step",
                                  {{"endsAt", 12000}, {"round", "x"}}})},
    });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->habitName, "Focus");
    EXPECT_EQ(full->phase, "break");
    // Times arrive in milliseconds and keep their fraction: 1500.5 becomes 1.5005 seconds.
    EXPECT_DOUBLE_EQ(secondsSince1970(full->startedAt), 1.5005);
    EXPECT_DOUBLE_EQ(secondsSince1970(*full->endsAt), 9.0);
    EXPECT_EQ(full->round, 2) << "an integer field takes the number's integer value";
    EXPECT_EQ(full->rounds, 4);
    // A pause time that is not a number counts as absent, so the session is running.
    EXPECT_FALSE(full->pausedAt);
    ASSERT_EQ(full->upcoming.size(), 2u) << "the step without endsAt and the non-object are dropped";
    EXPECT_EQ(full->upcoming[0].round, 3);
    // This is the fourth element of the array. Its phase is missing and its round is a string, so
    // they fall back to "work" and 1; only endsAt is required of a step.
    EXPECT_DOUBLE_EQ(secondsSince1970(full->upcoming[1].endsAt), 12.0);
    EXPECT_EQ(full->upcoming[1].phase, "work");
    EXPECT_EQ(full->upcoming[1].round, 1);
}

TEST(MenuBarTimerSessionTest, FormatsTimeBelowAndFromAnHour) {
    const struct { long long seconds; const char* want; } cases[] = {
        {0, "0:00"}, {547, "9:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {4500, "1:15:00"}, {360000 + 61, "100:01:01"},
    };
    // The hour part appears from 3600 seconds on and does not wrap at a day: 360061 seconds are
    // 100 hours, 1 minute and 1 second.
    for (const auto& c : cases) EXPECT_EQ(MenuBarTimer::formatTime(c.seconds), c.want) << c.seconds;
}

TEST_F(MenuBarTimerTest, SessionWithoutEndCountsUpPastAnHourEverySecond) {
    EXPECT_FALSE(bar.live()) << "creating the plugin shows nothing";
    sync({{"runId", "r1"}, {"startedAt", ms(-75 * 60)}});
    ASSERT_TRUE(bar.live());
    EXPECT_EQ(bar.live()->look.symbol, "timer");
    EXPECT_EQ(bar.live()->look.accessibilityDescription, "Session running");
    // The start lies 4500 seconds back, which is 1:15:00, and the name falls back to Focus. Sixty
    // more seconds in two steps lead to 1:16:00.
    EXPECT_EQ(title(), " Focus  1:15:00");
    loop.advance(Duration{1.0});
    EXPECT_EQ(title(), " Focus  1:15:01");
    loop.advance(Duration{59.0});
    EXPECT_EQ(title(), " Focus  1:16:00");
}

TEST_F(MenuBarTimerTest, RemainingTimeIsTruncatedToWholeSeconds) {
    sync({{"runId", "r1"}, {"startedAt", ms(-60)}, {"endsAt", ms(24 * 60 + 5.9)}, {"habitName", "Reading"}});
    // The end is 1445.9 seconds ahead; cutting the fraction leaves 1445, or 24:05, where rounding
    // would give 24:06.
    EXPECT_EQ(title(), " Reading  24:05");
}

TEST_F(MenuBarTimerTest, OneRenderAdvancesThroughEveryPassedStep) {
    // Kept in variables because the session is expected to take over these very values.
    const double a = ms(-120), b = ms(-30);
    sync({{"runId", "r1"}, {"startedAt", ms(-600)}, {"endsAt", ms(-300)}, {"round", 1},
          {"upcoming", Json::array({{{"phase", "break"}, {"endsAt", a}, {"round", 1}},
                                    {{"phase", "work"}, {"endsAt", b}, {"round", 2}},
                                    {{"phase", "break"}, {"endsAt", ms(240)}, {"round", 2}}})}});
    const auto& s = timer->session();
    ASSERT_TRUE(s);
    // No tick has run; sync alone went through all the steps. The first phase ended 300 seconds
    // ago, the break 120 and the next work phase 30 seconds ago, so the second break is current.
    // It starts when its predecessor ended, not now, and has 240 seconds left.
    EXPECT_DOUBLE_EQ(millisecondsSince1970(s->startedAt), b);
    EXPECT_EQ(s->phase, "break");
    EXPECT_EQ(s->round, 2);
    EXPECT_EQ(s->upcoming.size(), 0u);
    EXPECT_EQ(title(), " Break  4:00");
}

TEST_F(MenuBarTimerTest, TwoPassedStepsLeaveTheLastPhaseAtZero) {
    const double a = ms(-120), b = ms(-30);
    sync({{"runId", "r1"}, {"startedAt", ms(-600)}, {"endsAt", ms(-300)},
          {"upcoming", Json::array({{{"phase", "break"}, {"endsAt", a}, {"round", 1}},
                                    {{"phase", "work"}, {"endsAt", b}, {"round", 2}}})}});
    const auto& s = timer->session();
    ASSERT_TRUE(s);
    // With no step left to move to, the last phase stays: it ran from a to b and ended 30 seconds
    // ago. The remaining time is held at zero instead of going negative.
    EXPECT_DOUBLE_EQ(millisecondsSince1970(s->startedAt), a);
    EXPECT_DOUBLE_EQ(millisecondsSince1970(*s->endsAt), b);
    EXPECT_EQ(s->phase, "work");
    EXPECT_EQ(s->round, 2);
    EXPECT_TRUE(s->upcoming.empty());
    EXPECT_EQ(title(), " Focus  0:00") << "the last phase has ended: 0:00 until the page syncs";
    loop.advance(Duration{5.0});
    EXPECT_EQ(title(), " Focus  0:00");
}

TEST_F(MenuBarTimerTest, PausedSessionShowsAFixedTimeAndOffersContinue) {
    sync({{"runId", "r1"}, {"startedAt", ms(-300)}, {"endsAt", ms(100)}, {"pausedAt", ms(-200)},
          {"upcoming", Json::array({{{"phase", "break"}, {"endsAt", ms(50)}}})}});
    // The time left is measured from the pause: from 200 seconds ago to 100 seconds ahead makes
    // 300, or 5:00.
    EXPECT_EQ(title(), " Focus  5:00");
    // Goes past both the end of the phase and the end of the step, either of which would matter if
    // the session were running.
    loop.advance(Duration{400.0});
    EXPECT_EQ(title(), " Focus  5:00") << "paused: neither counts nor advances";
    EXPECT_EQ(timer->session()->phase, "work");
    EXPECT_EQ(bar.menuTitles(),
              (std::vector<std::string>{"Continue", "Skip to Break", "5 More Minutes", "-", "Open Norvane"}));
}

TEST_F(MenuBarTimerTest, MenuDependsOnThePhase) {
    // This step is a work phase in every row that uses it, yet a work phase still offers "Skip to
    // Break": the wording follows the current phase, not the step.
    const Json next = Json::array({{{"phase", "work"}, {"endsAt", ms(600)}, {"round", 2}}});
    const struct {
        const char* phase;
        bool withEnd, withNext;
        const char* wantTitle;
        std::vector<std::string> menu;
    } cases[] = {
        {"work", true, true, " Write  1:00", {"Pause", "Skip to Break", "5 More Minutes", "-", "Open Norvane"}},
        {"break", true, true, " Break  1:00", {"Skip Break", "5 More Minutes", "-", "Open Norvane"}},
        {"work", true, false, " Write  1:00", {"Pause", "Finish Now", "5 More Minutes", "-", "Open Norvane"}},
        {"break", true, false, " Break  1:00", {"Finish Now", "5 More Minutes", "-", "Open Norvane"}},
        {"work", false, false, " Write  0:01", {"Pause", "-", "Open Norvane"}},
        {"break", false, false, " Break  0:01", {"Open Norvane"}},
        {"Break", true, true, " Write  1:00", {"Skip to Break", "5 More Minutes", "-", "Open Norvane"}},
        {"stretch", true, true, " Write  1:00", {"Skip to Break", "5 More Minutes", "-", "Open Norvane"}},
    };
    // Without a step, skipping becomes "Finish Now"; without an end, both that and the extension
    // disappear. Phases are compared exactly, so "Break" and "stretch" show the habit's name, like
    // work, but get no Pause.
    for (const auto& c : cases) {
        Json session{{"runId", "r1"}, {"startedAt", ms(-1)}, {"phase", c.phase}, {"habitName", "Write"}};
        // The half second is cut off, so the title reads 1:00.
        if (c.withEnd) session["endsAt"] = ms(60.5);
        if (c.withNext) session["upcoming"] = next;
        sync(session);
        EXPECT_EQ(title(), c.wantTitle) << c.phase << c.withEnd << c.withNext;
        EXPECT_EQ(bar.menuTitles(), c.menu) << c.phase << c.withEnd << c.withNext;
    }
}

TEST_F(MenuBarTimerTest, SkipAndExtendQueueCommandsNamingThePhaseTheTrayShows) {
    sync({{"runId", "run-3"}, {"startedAt", ms(-10)}, {"endsAt", ms(20)}, {"round", 1},
          {"upcoming", Json::array({{{"phase", "break"}, {"endsAt", ms(320)}, {"round", 1}},
                                    {{"phase", "work"}, {"endsAt", ms(1820)}, {"round", 2}}})}});
    ASSERT_TRUE(bar.choose("5 More Minutes"));
    // The work phase ends at 20 seconds, so by 25 the ticker has moved on to the break.
    loop.advance(Duration{25.0});
    EXPECT_EQ(bar.menuTitles(), (std::vector<std::string>{"Skip Break", "5 More Minutes", "-", "Open Norvane"}))
        << "the tray moved on to the break by itself: its menu follows";
    ASSERT_TRUE(bar.choose("Skip Break"));
    const auto events = pageEvents(*view);
    ASSERT_EQ(events.size(), 2u) << "one event per choice";
    for (const auto& e : events) EXPECT_EQ(e.eventName, "command");
    const Json answer = call("takeCommands");
    ASSERT_EQ(answer["commands"].size(), 2u);
    // The clock now stands 25 seconds after the first choice. Each command keeps the time, phase
    // and round of the moment it was chosen, so this one still says work although the tray shows
    // the break.
    EXPECT_EQ(answer["commands"][0], (Json{{"kind", "extend"}, {"runId", "run-3"}, {"at", ms(-25)}, {"phase", "work"},
                                           {"round", 1}}));
    EXPECT_EQ(answer["commands"][1], (Json{{"kind", "skip"}, {"runId", "run-3"}, {"at", ms()}, {"phase", "break"},
                                           {"round", 1}}));
    EXPECT_EQ(timer->session()->phase, "break") << "a command does not change the session itself";
}

TEST_F(MenuBarTimerTest, WithoutSessionSkipAndExtendDoNothing) {
    // Called directly, since without a session there is no item and so no menu to choose from.
    timer->skip();
    timer->extend();
    EXPECT_TRUE(pageEvents(*view).empty());
    EXPECT_EQ(call("takeCommands"), (Json{{"commands", Json::array()}}));
}

TEST_F(MenuBarTimerTest, PauseQueuesCommandsAndEmitsOneEventEach) {
    sync({{"runId", "run-7"}, {"startedAt", ms(-10)}});
    // Moves the clock without running ticks: the time in a command has to come from the clock at
    // the moment of choice and not from the last tick.
    clock.advance(Duration{0.25});
    ASSERT_TRUE(bar.choose("Pause"));
    clock.advance(Duration{1.5});
    ASSERT_TRUE(bar.choose("Pause")) << "the entry reads Pause until the page syncs the paused session";
    const auto events = pageEvents(*view);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.pluginId, "LiveActivity");
        EXPECT_EQ(e.eventName, "command");
        // The event carries no data; it only tells the page that something waits in the queue.
        EXPECT_EQ(e.data, Json::object());
    }
    const Json first = call("takeCommands");
    ASSERT_EQ(first["commands"].size(), 2u);
    // Unlike skip and extend, a pause names neither phase nor round; comparing the whole object
    // makes sure of it.
    EXPECT_EQ(first["commands"][0], (Json{{"kind", "pause"}, {"runId", "run-7"}, {"at", ms(-1.5)}}));
    EXPECT_EQ(first["commands"][1]["at"], ms());
    EXPECT_TRUE(first["commands"][1]["at"].is_number_float());
    // Taking the commands empties the queue, so none is delivered twice.
    EXPECT_EQ(call("takeCommands"), (Json{{"commands", Json::array()}}));
    EXPECT_FALSE(timer->session()->pausedAt) << "a command does not change the session";

    sync({{"runId", "run-7"}, {"startedAt", ms(-10)}, {"pausedAt", ms(-1)}});
    ASSERT_TRUE(bar.choose("Continue"));
    // The same entry sends "resume" once the synced session has a pause time; what decides is the
    // session, not the earlier pause commands.
    EXPECT_EQ(call("takeCommands")["commands"][0]["kind"], "resume");
}

TEST_F(MenuBarTimerTest, WithoutSessionToggleDoesNothing) {
    timer->togglePause();
    EXPECT_TRUE(pageEvents(*view).empty());
    EXPECT_EQ(call("takeCommands"), (Json{{"commands", Json::array()}}));
}

TEST_F(MenuBarTimerTest, OpenShowsTheWindow) {
    sync({{"runId", "r1"}, {"startedAt", ms()}, {"phase", "break"}});
    ASSERT_TRUE(bar.choose("Open Norvane"));
    EXPECT_EQ(windowShown, 1);
}

TEST_F(MenuBarTimerTest, ItemAndTickerExistExactlyWhileASessionExists) {
    sync({{"runId", "r1"}, {"startedAt", ms()}});
    sync({{"runId", "r1"}, {"startedAt", ms(-61)}});
    // The list keeps removed items as well, so its size counts how many were ever made.
    ASSERT_EQ(bar.items.size(), 1u) << "a second sync keeps the item";
    EXPECT_EQ(bar.live()->menuUpdates, 2);
    EXPECT_EQ(loop.pendingTimers(), 1u) << "and the ticker";
    EXPECT_EQ(title(), " Focus  1:01");

    // Three ways to clear: a null session, no session key, and a session that cannot be parsed
    // because its runId is missing. Each has to remove the item and the ticker.
    for (const Json& cleared : {Json{{"session", nullptr}}, Json::object(), Json{{"session", {{"startedAt", 0}}}}}) {
        sync({{"runId", "r1"}, {"startedAt", ms()}});
        EXPECT_EQ(call("sync", cleared), Json(nullptr));
        EXPECT_FALSE(bar.live()) << cleared.dump();
        EXPECT_FALSE(timer->session());
        EXPECT_EQ(loop.pendingTimers(), 0u) << "no further ticks";
    }
    sync({{"runId", "r2"}, {"startedAt", ms()}});
    EXPECT_TRUE(bar.live());
    // The first round still uses the item made at the top. Rounds two and three each make one
    // after a clear, and the sync above makes the fourth.
    EXPECT_EQ(bar.items.size(), 4u) << "a new item after each clear";
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST_F(MenuBarTimerTest, TicksDoNotRebuildTheMenu) {
    sync({{"runId", "r1"}, {"startedAt", ms(-10)}, {"endsAt", ms(2)},
          {"upcoming", Json::array({{{"phase", "break"}, {"endsAt", ms(300)}}})}});
    loop.advance(Duration{1.0});
    // The single update is the one from sync; ticks only change the title.
    EXPECT_EQ(bar.live()->menuUpdates, 1) << "a tick within the phase";
    loop.advance(Duration{2.0});
    // Three seconds have passed and the work phase ended after two. The break ends at 300, which
    // leaves 297 seconds, or 4:57. No step follows it, hence "Finish Now" in the menu.
    EXPECT_EQ(title(), " Break  4:57");
    EXPECT_EQ(bar.menuTitles(), (std::vector<std::string>{"Finish Now", "5 More Minutes", "-", "Open Norvane"}));
    EXPECT_EQ(bar.live()->menuUpdates, 2) << "once more, for the phase the tray moved on to";
    loop.advance(Duration{5.0});
    EXPECT_EQ(bar.live()->menuUpdates, 2);
}

TEST_F(MenuBarTimerTest, UnknownMethodsResolveWithNothing) {
    EXPECT_EQ(call("stop"), Json(nullptr));
    EXPECT_FALSE(bar.live());
}

TEST_F(MenuBarTimerTest, TickerHoldsThePluginWeakly) {
    sync({{"runId", "r1"}, {"startedAt", ms()}});
    std::weak_ptr<MenuBarTimer> weak = timer;
    timer.reset();
    // The test gave up its own reference, so an expired pointer proves that neither the loop nor
    // the menu holds another. The item disappears together with the plugin.
    EXPECT_TRUE(weak.expired()) << "the ticker and menu do not keep the plugin alive";
    EXPECT_FALSE(bar.live());
    // Lets time pass with the plugin gone; a tick that is still due must not touch it.
    loop.advance(Duration{2.0});
}

}  // namespace
}  // namespace norvane
