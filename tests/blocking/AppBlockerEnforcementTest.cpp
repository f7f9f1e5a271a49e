#include "tests/blocking/AppBlockerTestSupport.h"

namespace norvane {
namespace {

class AppBlockerEnforcementTest : public AppBlockerFixture {
protected:
    // A focus session blocking applications, running for ten minutes.
    BlockingState session() {
        BlockingState s;
        // sessionOn switches application blocking on and sessionActive says that a session is
        // running. Websites stay out of it, since sitesOn keeps its default of false.
        s.sessionOn = true;
        s.sessionActive = true;
        // The end has to be there: a saved session that is active but has no end is loaded as
        // inactive, and then nothing would be blocked.
        s.sessionEndsAt = secondsSince1970(clock.now()) + 600;
        return s;
    }
};

TEST_F(AppBlockerEnforcementTest, BlockedFrontApplicationIsShieldedAndHidden) {
    workspace.front = runningApp("com.other", "Other");
    start(session());
    const auto panel = mainPanel();
    // Asserted rather than expected, because the lines below dereference the panel.
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->content.heading, "Other is blocked");
    EXPECT_EQ(panel->content.buttons,
              (std::vector<ShieldContent::Button>{{"Back to Norvane", true}, {"Always allow", false}}));
    EXPECT_EQ(blocker->shield().appId(), "com.other");
    ASSERT_EQ(workspace.hidden.size(), 1u);
    EXPECT_EQ(blockingLog().back(), "shield over com.other, hide: true");

    // A failed hide changes the log line but not the shield, which still covers the window.
    workspace.hideSucceeds = false;
    workspace.bringToFront(runningApp("com.third"));  // no name: the identifier stands in
    EXPECT_EQ(mainPanel()->content.heading, "com.third is blocked");
    EXPECT_EQ(blockingLog().back(), "shield over com.third, hide: false");

    // Finder is left alone although the session is running and the allowed list is empty. Bringing
    // it forward takes the shield down and clears the screens.
    workspace.bringToFront(runningApp("com.apple.finder"));
    EXPECT_FALSE(blocker->shield().isShown());
    EXPECT_TRUE(screens.onScreen().empty());
}

TEST_F(AppBlockerEnforcementTest, OwnApplicationAndApplicationsWithoutIdentifierLeaveTheShieldAsItIs) {
    workspace.front = runningApp("com.other");
    start(session());
    ASSERT_TRUE(blocker->shield().isShown());
    // Neither activation counts as a new front application to judge: the shield over com.other
    // stays, and the hidden count stays at the one from start.
    workspace.bringToFront(runningApp("com.wrenfield.app"));
    workspace.bringToFront(RunningApplication{});
    EXPECT_TRUE(blocker->shield().isShown());
    EXPECT_EQ(workspace.hidden.size(), 1u);
}

TEST_F(AppBlockerEnforcementTest, ACoveredApplicationAnnouncedAgainKeepsItsShieldAndIsHiddenAgain) {
    workspace.front = runningApp("com.other", "Other");
    start(session());
    press(1);  // "Always allow": the confirmation step
    ASSERT_EQ(mainPanel()->content.heading, "Always allow Other while tracking?");
    // Counts the panels made so far. A shield rebuilt for the same application would raise the
    // count and throw the user out of the confirmation step.
    const auto made = screens.made.size();
    workspace.bringToFront(runningApp("com.other", "Other"));
    // Enforcement reaches the covered application by a second path, without an activation. With
    // start and bringToFront that makes the three hides expected below.
    blocker->enforce();
    EXPECT_EQ(screens.made.size(), made) << "no fresh panels";
    EXPECT_EQ(mainPanel()->content.heading, "Always allow Other while tracking?");
    EXPECT_EQ(workspace.hidden.size(), 3u);
    EXPECT_EQ(blockingLog().back(), "shield over com.other, hide: true");
}

TEST_F(AppBlockerEnforcementTest, BackToNorvaneHidesAndShowsTheWindow) {
    workspace.front = runningApp("com.other");
    start(session());
    press(0);
    EXPECT_FALSE(blocker->shield().isShown());
    EXPECT_EQ(windowShown, 1);
    loop.runUntilIdle();  // the pressed panel is released on a later turn
    EXPECT_EQ(screens.made.front()->panel, nullptr);
}

TEST_F(AppBlockerEnforcementTest, AlwaysAllowAsksFirstThenAllowsSavesAndActivates) {
    workspace.front = runningApp("com.other", "Other");
    start(session());
    // The first press only swaps the panel's content for the question; the allowed list is still
    // empty until the second press.
    press(1);
    EXPECT_EQ(mainPanel()->content.heading, "Always allow Other while tracking?");
    EXPECT_EQ(mainPanel()->content.buttons,
              (std::vector<ShieldContent::Button>{{"Allow", true}, {"Cancel", false}}));
    EXPECT_TRUE(blocker->state().allowed.empty());
    // Index 0 now means "Allow", since the confirmation step has replaced both buttons.
    press(0);
    EXPECT_EQ(blocker->state().allowed, std::vector<std::string>{"com.other"});
    EXPECT_EQ(stored().allowed, std::vector<std::string>{"com.other"});
    EXPECT_FALSE(blocker->shield().isShown());
    ASSERT_EQ(workspace.activated.size(), 1u);
    EXPECT_EQ(workspace.activated[0].bundleIdentifier, "com.other");

    // Calling alwaysAllow directly skips the question. The identifier is already in the list, so
    // the size stays 1.
    blocker->alwaysAllow(runningApp("com.other"));
    EXPECT_EQ(blocker->state().allowed.size(), 1u) << "added only when absent";
}

TEST_F(AppBlockerEnforcementTest, AlwaysAllowedApplicationInAnActiveHabitGroupStaysBlocked) {
    auto state = session();
    state.groups = {{"g1", "G", {"com.other"}, std::nullopt}};
    state.habitGroups = {{"h1", {"g1"}}};
    // The block follows a chain: the day key 2026-03-29 names habit h1, h1 names group g1, and g1
    // holds com.other. The key has to match the day of the test clock.
    state.days = {{"2026-03-29", {"h1"}}};
    workspace.front = runningApp("com.other");
    start(state);
    // This lifts the session's block, but the group due today still lists the application, and the
    // group wins over the allowed list.
    blocker->alwaysAllow(runningApp("com.other"));
    EXPECT_TRUE(blocker->isBlocked(runningApp("com.other")));
    workspace.bringToFront(runningApp("com.other"));
    EXPECT_TRUE(blocker->shield().isShown());
}

TEST_F(AppBlockerEnforcementTest, SessionEndLiftsTheShieldAndStopsTheGuard) {
    auto state = session();
    state.sitesOn = true;
    state.blacklist = {"b.com"};
    workspace.front = runningApp("com.other");
    // The application stays in the running list, so the lift at the end comes from the session
    // ending and not from the application having exited.
    workspace.running = {runningApp("com.other")};
    start(state);
    ASSERT_TRUE(blocker->shield().isShown());
    EXPECT_TRUE(blocker->browserGuard().isWatching());
    EXPECT_EQ(blocker->endTimerDate(), instantFromSeconds(*state.sessionEndsAt));
    workspace.front = runningApp("com.apple.finder");  // the covered app is still running, not in front

    // The session lasts 600 seconds: after 599 the shield must still stand, and the one second
    // that follows reaches the end.
    loop.advance(Duration{599});
    EXPECT_TRUE(blocker->shield().isShown());
    loop.advance(Duration{1});
    EXPECT_FALSE(blocker->shield().isShown());
    EXPECT_FALSE(blocker->browserGuard().isWatching());
    // The blacklist still holds b.com, yet the rules are empty, because sites are blocked only
    // while a session runs.
    EXPECT_EQ(filter.rules["blocked"], Json::array());
    EXPECT_TRUE(blocker->state().sessionActive) << "an ended session stays active in the state";
    EXPECT_FALSE(blocker->endTimerDate());
}

TEST_F(AppBlockerEnforcementTest, DayTimerFiresAtOneSecondPastLocalMidnightAndSwitchesHabitGroups) {
    BlockingState state;
    // Each group holds a single application, so the shield's appId tells which day's habits are in
    // force.
    state.groups = {{"g1", "Morning", {"com.today"}, std::nullopt}, {"g2", "Evening", {"com.tomorrow"}, std::nullopt}};
    state.habitGroups = {{"h1", {"g1"}}, {"h2", {"g2"}}};
    state.days = {{"2026-03-29", {"h1"}}, {"2026-03-30", {"h2"}}};
    clock.set(berlin(2026, 3, 29, 0, 30));  // before the clocks go forward at 02:00
    workspace.front = runningApp("com.tomorrow");
    // There is no session in this state, so the habit groups alone decide what is blocked.
    start(state);
    EXPECT_FALSE(blocker->shield().isShown());
    // A plain assignment announces nothing, hence the explicit enforce on the next line.
    workspace.front = runningApp("com.today");
    blocker->enforce();
    EXPECT_TRUE(blocker->shield().isShown());

    // 29 March 2026 has 23 hours in Berlin: 22 h 30 min 1 s from 00:30 to 00:00:01.
    EXPECT_EQ(blocker->dayTimerDate(), berlin(2026, 3, 30, 0, 0, 1));
    // 22.5 hours are 81000 seconds, and one more makes 81001. Adding a flat 24 hours to the
    // previous midnight would miss the day change by an hour.
    EXPECT_EQ(*blocker->dayTimerDate() - clock.now(), Duration{22.5 * 3600 + 1});
    workspace.front = runningApp("com.tomorrow");  // without an activation: only the timer re-evaluates
    // This stops at 00:00:00 exactly, one second short of the timer, so yesterday's shield is
    // still up.
    loop.advance(Duration{22.5 * 3600});
    EXPECT_EQ(blocker->shield().appId(), "com.today") << "not before 00:00:01";
    loop.advance(Duration{1});
    EXPECT_TRUE(blocker->shield().isShown());
    EXPECT_EQ(blocker->shield().appId(), "com.tomorrow");
    // Firing has to arm the timer for the following day, or the habit groups would change only
    // once.
    EXPECT_EQ(blocker->dayTimerDate(), berlin(2026, 3, 31, 0, 0, 1));
}

TEST_F(AppBlockerEnforcementTest, ZoneChangeMovesTheDayTimerAndTheDayAtOnce) {
    // 23:30 on 28 March in Berlin is still 17:30 on the 28th in New York; the
    // day key and the timer must follow the new zone when the desktop says so,
    // not at the next midnight of the old one.
    BlockingState state;
    state.groups = {{"g1", "Berlin Sunday", {"com.sunday"}, std::nullopt}};
    state.habitGroups = {{"h1", {"g1"}}};
    state.days = {{"2026-03-29", {"h1"}}};
    // 00:30 in Berlin is 23:30 UTC on the 28th and 19:30 on the 28th in New York, so the change of
    // zone moves the local date back by a day.
    clock.set(berlin(2026, 3, 29, 0, 30));
    workspace.front = runningApp("com.sunday");
    start(state);
    ASSERT_TRUE(blocker->shield().isShown());
    {
        ScopedTimeZone newYork("America/New_York");
        days.announce();
        EXPECT_FALSE(blocker->shield().isShown()) << "still the 28th in New York: the habit is not due";
        // The expected instant is worked out inside the block, while the New York zone is in
        // force. It lies four and a half hours and one second after the clock's time.
        EXPECT_EQ(blocker->dayTimerDate(), *instantFromLocal({2026, 3, 29, 0, 0, 1, 0}));
    }
}

TEST_F(AppBlockerEnforcementTest, EnforceLiftsTheShieldOfAnApplicationNoLongerBlockedBehindNorvane) {
    // Norvane itself in front leaves a shield as it is, so only enforcement's
    // own look at the covered application can take this shield down.
    const auto covered = runningApp("com.other", "Other");
    workspace.running = {covered};
    workspace.front = covered;
    start(session());
    ASSERT_EQ(blocker->shield().appId(), "com.other");
    workspace.front = runningApp("com.wrenfield.app");
    // sessionActive stays true; switching sessionOn off is enough to unblock the application, and
    // the call enforces by itself.
    call("setSessionOn", {{"on", false}});
    EXPECT_FALSE(blocker->shield().isShown());
}

TEST_F(AppBlockerEnforcementTest, DayTimerSpansTheLongAutumnDay) {
    clock.set(berlin(2026, 10, 25, 0, 30));
    start();
    EXPECT_EQ(blocker->dayTimerDate(), berlin(2026, 10, 26, 0, 0, 1));
    // 25 October 2026 has 25 hours in Berlin. A timer set 24 hours ahead would go off at 23:30 on
    // the same day, before the date has changed.
    EXPECT_EQ(*blocker->dayTimerDate() - clock.now(), Duration{24.5 * 3600 + 1});
    EXPECT_EQ(loop.pendingTimers(), 1u);
    loop.advance(Duration{24.5 * 3600 + 1});
    EXPECT_EQ(blocker->dayTimerDate(), berlin(2026, 10, 27, 0, 0, 1));
    EXPECT_EQ(loop.pendingTimers(), 1u) << "the old timer is replaced, not added to";
}

TEST_F(AppBlockerEnforcementTest, GuardRunsWhileThereIsAnythingToBlock) {
    start();
    EXPECT_FALSE(blocker->browserGuard().isWatching());
    call("setSitesOn", {{"on", true}});
    call("setSiteMode", {{"mode", "whitelist"}});
    EXPECT_FALSE(blocker->browserGuard().isWatching()) << "no session";
    // No end is given here. Unlike a saved session without an end, one started by this call counts
    // as active.
    call("setSession", {{"active", true}});
    // Whitelist mode sends the list under allowOnly instead of blocked, and an empty list there
    // allows no site at all.
    EXPECT_EQ(filter.rules["allowOnly"], Json::array());
    EXPECT_TRUE(blocker->browserGuard().isWatching()) << "an empty whitelist still blocks";
    call("setSession", {{"active", false}});
    EXPECT_FALSE(blocker->browserGuard().isWatching());
}

TEST_F(AppBlockerEnforcementTest, RulesReachTheFilterOnALaterTurn) {
    start();
    loop.runUntilIdle();
    // Taken after the loop has run, so that the apply caused by start itself is not counted below.
    const int applied = filter.applyCalls;
    BlockingState state;
    call("setSitesOn", {{"on", true}});
    call("setSession", {{"active", true}});
    call("pickSites");
    sheets.view()->setNewSite("b.com");
    sheets.view()->addSite();
    sheets.view()->done();
    EXPECT_EQ(filter.applyCalls, applied);
    loop.runUntilIdle();
    // One apply for each of the three changes: sites on, session on and the picker's done. Adding
    // a site inside the picker changes nothing until done.
    EXPECT_EQ(filter.applyCalls, applied + 3);
    EXPECT_EQ(filter.appliedRules().value()["blocked"], Json({"b.com"}));
}

TEST_F(AppBlockerEnforcementTest, SiteShieldOnlyForBrowsersTheGuardCannotRedirect) {
    start();
    // The rows share one blocker and their order matters: Safari must be tried while the guard can
    // still redirect it, and only then after it has refused.
    const struct {
        std::optional<RunningApplication> front;
        bool refusedFirst;
        const char* host;
        std::optional<std::string> heading;
    } cases[] = {
        {runningApp("org.mozilla.firefox"), false, "www.news.com", "news.com is blocked"},
        {runningApp("org.mozilla.firefox"), false, "www.", " is blocked"},
        {runningApp("com.apple.Safari"), false, "www.news.com", std::nullopt},  // the guard redirects it
        {runningApp("com.apple.Safari"), true, "www.news.com", "news.com is blocked"},
        {runningApp("com.other"), false, "news.com", std::nullopt},
        {RunningApplication{}, false, "news.com", std::nullopt},
        {std::nullopt, false, "news.com", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.refusedFirst) {
            // From here on the script runner answers with the error for a missing permission,
            // which makes the guard put Safari among the refused browsers.
            scripts.answer = [](const std::string&, const std::string&) {
                return ScriptOutcome{std::nullopt, ScriptRunner::notAllowedError};
            };
            workspace.front = runningApp("com.apple.Safari");
            // The guard polls only while there is something to block, so sites, a session and a
            // list entry are all needed before Safari can refuse.
            call("setSitesOn", {{"on", true}});
            call("setSession", {{"active", true}});
            call("pickSites");
            sheets.view()->setNewSite("z.com");
            sheets.view()->addSite();
            sheets.view()->done();
            loop.advance(Duration{1});  // one poll: Safari refuses
            ASSERT_TRUE(blocker->browserGuard().refused().contains("com.apple.Safari"));
        }
        workspace.front = c.front;
        // The filter's callback is called by hand, so the host need not be in a list: this row's
        // outcome depends on the front application.
        filter.onBlocked(c.host);
        const auto panel = mainPanel();
        EXPECT_EQ(panel ? panel->content.heading : std::nullopt, c.heading) << c.host;
        if (panel) {
            // A shield for a site carries no application identifier, which sets it apart from one
            // over a blocked application.
            EXPECT_FALSE(blocker->shield().appId());
            EXPECT_EQ(panel->content.buttons,
                      (std::vector<ShieldContent::Button>{{"Back to Norvane", true}, {"Close", false}}));
            press(1);  // "Close" hands the front back to the browser
            EXPECT_FALSE(blocker->shield().isShown());
            EXPECT_EQ(workspace.activated.back(), *c.front);
        }
    }
}

TEST_F(AppBlockerEnforcementTest, OnlyOneShieldAtATime) {
    workspace.front = runningApp("com.other");
    start(session());
    workspace.front = runningApp("org.mozilla.firefox");
    // Firefox would get a site shield if the screens were free, but the shield over com.other is
    // kept.
    filter.onBlocked("news.com");
    EXPECT_EQ(blocker->shield().appId(), "com.other");
}

TEST_F(AppBlockerEnforcementTest, AllowingASiteFromItsPage) {
    BlockingState state;
    state.sitesOn = true;
    state.sessionActive = true;
    state.sessionEndsAt = secondsSince1970(clock.now()) + 600;
    state.blacklist = {"example.com", "news.example.com", "other.org"};
    state.groups = {{"g1", "G", {}, std::vector<std::string>{"group.com"}}};
    state.habitGroups = {{"h1", {"g1"}}};
    state.days = {{"2026-03-29", {"h1"}}};
    start(state);
    // The parent example.com would go on blocking the host, so both entries leave the blacklist
    // and other.org stays.
    EXPECT_TRUE(blocker->allowSite("news.example.com"));
    EXPECT_EQ(blocker->state().blacklist, std::vector<std::string>{"other.org"});
    EXPECT_EQ(stored().blacklist, std::vector<std::string>{"other.org"});
    EXPECT_EQ(filter.rules["blocked"], Json({"group.com", "other.org"}));

    // Read before setSiteMode, whose single save explains the writes + 1 below; the two refused
    // allowSite calls save nothing.
    const int writes = settings.writes;
    call("setSiteMode", {{"mode", "blacklist"}});
    const auto before = blocker->state();
    EXPECT_FALSE(blocker->allowSite("group.com")) << "habit groups cannot be allowed";
    EXPECT_FALSE(blocker->allowSite("free.net"));
    EXPECT_EQ(blocker->state(), before);
    EXPECT_EQ(settings.writes, writes + 1);

    call("setSiteMode", {{"mode", "whitelist"}});
    EXPECT_EQ(blocker->blockReason("free.net"), "whitelist");
    // In whitelist mode allowing means adding to the whitelist, whereas in blacklist mode it takes
    // entries away.
    EXPECT_TRUE(blocker->allowSite("free.net"));
    EXPECT_EQ(blocker->state().whitelist, std::vector<std::string>{"free.net"});
    EXPECT_FALSE(blocker->blockReason("free.net"));
}

TEST_F(AppBlockerEnforcementTest, GuardAsksTheBlockerAndAllowsThroughIt) {
    BlockingState state;
    state.sitesOn = true;
    state.sessionActive = true;
    state.sessionEndsAt = secondsSince1970(clock.now()) + 600;
    state.blacklist = {"b.com"};
    start(state);
    workspace.front = runningApp("com.google.Chrome");
    std::string tab = "https://www.b.com/page";
    // Tells the two scripts apart by their text: one that sets the address gets an empty success,
    // any other is answered with the tab's current address. tab is captured by reference, so a
    // later assignment changes the next answer.
    scripts.answer = [&](const std::string& source, const std::string&) {
        if (source.find(" to set URL of ") != std::string::npos) return ScriptOutcome{};
        return ScriptOutcome{tab, std::nullopt};
    };
    loop.advance(Duration{1});
    // One poll makes two runs: the first reads the tab and the second sends it to the blocked
    // page.
    ASSERT_EQ(scripts.runs.size(), 2u);
    EXPECT_NE(scripts.runs[1].source.find("/blocked?site=b.com&by=blacklist"), std::string::npos);
    // The tab now shows the blocked page with allow=1, which the guard takes as the request to
    // allow b.com at its next poll.
    tab = "https://" NORVANE_PRODUCT_SITE_HOST "/blocked?allow=1&site=b.com";
    loop.advance(Duration{1});
    EXPECT_TRUE(blocker->state().blacklist.empty());
    // The guard returns the tab to the full address it was redirected from, path included, not
    // just to the site.
    EXPECT_NE(scripts.runs.back().source.find("to \"https://www.b.com/page\""), std::string::npos);
}

}  // namespace
}  // namespace norvane
