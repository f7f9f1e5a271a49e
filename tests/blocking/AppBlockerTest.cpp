/*
 * Checks the methods that the page calls on the blocker, the state they change and the events that
 * go back to the page. A setter changes the state, saves it and answers at once, while a picker
 * call stays unanswered until its sheet is done or cancelled. New filter rules can be read from
 * filter.rules straight away but are applied on a later turn of the loop, as are starting and
 * enabling the filter. Tests that look at those therefore run the loop first.
 */
#include "tests/blocking/AppBlockerTestSupport.h"

namespace norvane {
namespace {

class AppBlockerTest : public AppBlockerFixture {};

TEST_F(AppBlockerTest, CreationLoadsRepairsEnforcesAndStartsTheFilter) {
    BlockingState saved;
    // Nothing would ever end such a session, so loading makes it inactive; the other settings are
    // kept.
    saved.sessionActive = true;  // a session without an end
    saved.sessionOn = true;
    saved.blacklist = {"a.com"};
    start(saved);
    EXPECT_EQ(blocker->name(), "ScreenTime");
    // The comparison covers the order as well as the names, so a method added to the blocker has
    // to be added here in its place.
    EXPECT_EQ(blocker->methods(), (std::vector<std::string>{"status", "authorize", "state", "pickAllowed", "pickGroup",
                                                            "renameGroup", "deleteGroup", "setSessionOn",
                                                            "setHabitGroups", "setSession", "setDays", "authorizeSites",
                                                            "setSitesOn", "setSiteMode", "pickSites"}));
    EXPECT_EQ(blocker->events(), (std::vector<std::string>{"sites", "apps"}));
    EXPECT_FALSE(blocker->state().sessionActive);
    EXPECT_EQ(blocker->state().blacklist, saved.blacklist);
    EXPECT_TRUE(stored().sessionActive) << "the repair reaches the store only with the next save";
    EXPECT_EQ(blocker->dayTimerDate(), berlin(2026, 3, 30, 0, 0, 1));
    // a.com is on the blacklist, but sites are off and the session has been repaired away, so
    // nothing reaches the rules.
    EXPECT_EQ(filter.rules["blocked"], Json::array());
    // Creation only queues the start of the filter; it happens once the loop runs.
    EXPECT_EQ(filter.startCalls, 0);
    loop.runUntilIdle();
    EXPECT_EQ(filter.startCalls, 1);
    EXPECT_EQ(filter.appliedRules(), filter.rules);
}

TEST_F(AppBlockerTest, SessionWithAnEndIsKeptOverARestart) {
    BlockingState saved;
    saved.sessionActive = true;
    // An end in the past is still an end: the repair applies to sessions that have none, so this
    // one stays active although it expired a minute ago.
    saved.sessionEndsAt = secondsSince1970(clock.now()) - 60;
    start(saved);
    EXPECT_TRUE(blocker->state().sessionActive);
    EXPECT_FALSE(blocker->endTimerDate());  // already over: nothing to wait for
}

TEST_F(AppBlockerTest, StatusAuthorizeAndState) {
    start();
    filter.current = WebFilterController::Status::pending;
    EXPECT_EQ(call("status")->value,
              (Json{{"available", true}, {"authorized", true}, {"counts", false}, {"sites", "pending"}, {"apps", "on"}}));
    EXPECT_EQ(call("authorize")->value, (Json{{"authorized", true}}));
    EXPECT_EQ(call("state")->value, blocker->snapshot());
    filter.current = WebFilterController::Status::on;
    // The call asks the filter to turn on and answers with its status, here one that was already
    // on.
    EXPECT_EQ(call("authorizeSites")->value, (Json{{"sites", "on"}}));
    EXPECT_EQ(filter.enableCalls, 1);
    // addListener is not among the blocker's methods. It is answered with null rather than
    // rejected or left waiting.
    const auto other = call("addListener");
    EXPECT_TRUE(other->answered);
    EXPECT_TRUE(other->value.is_null());
    EXPECT_EQ(settings.writes, 0) << "none of these changes anything";
}

TEST_F(AppBlockerTest, ThePageHearsWhetherTheDesktopCanBeFollowed) {
    // Set before start, so the first answers must already carry it without any change being
    // announced.
    workspace.reachNow = DesktopReach::extensionMissing;
    start();
    EXPECT_EQ(call("status")->value["apps"], "extensionMissing");
    EXPECT_EQ(blocker->snapshot()["apps"], "extensionMissing");
    const struct {
        DesktopReach reach;
        const char* text;
    } cases[] = {{DesktopReach::restartNeeded, "restartNeeded"},
                 {DesktopReach::extensionDisabled, "extensionDisabled"},
                 {DesktopReach::unsupported, "unsupported"},
                 {DesktopReach::tracked, "on"}};
    for (const auto& c : cases) {
        // Cleared for each row so that exactly one script has to come from this change. Every row
        // differs from the reach before it, so each is a real change.
        view->scripts.clear();
        workspace.setReach(c.reach);
        ASSERT_EQ(view->scripts.size(), 1u) << c.text;
        EXPECT_NE(view->scripts[0].find(std::string("\"apps\":\"") + c.text), std::string::npos) << view->scripts[0];
        EXPECT_EQ(call("state")->value["apps"], c.text);
    }
}

TEST_F(AppBlockerTest, SnapshotReportsSettingsAndCountsOnly) {
    BlockingState saved;
    saved.sessionOn = true;
    saved.allowed = {"a", "b"};
    // g2 has no site list at all, which the snapshot reports as 0, just like an empty list.
    saved.groups = {{"g1", "Social", {"x", "y", "z"}, std::vector<std::string>{"s.com"}}, {"g2", "Empty", {}, std::nullopt}};
    saved.habitGroups = {{"h1", {"g1"}}};
    saved.days = {{"2026-03-29", {"h1"}}};
    saved.siteMode = "whitelist";
    saved.blacklist = {"a.com"};
    saved.whitelist = {"b.com", "c.com"};
    start(saved);
    // Identifiers and hosts stay behind: the three applications of g1 appear as the number 3 and
    // the whitelist as 2. The whole object is compared, so an extra key fails the test too.
    EXPECT_EQ(blocker->snapshot(),
              (Json{{"sessionOn", true},
                    {"apps", "on"},
                    {"allowed", {{"apps", 2}, {"categories", 0}, {"sites", 0}}},
                    {"groups",
                     {{{"id", "g1"}, {"name", "Social"}, {"apps", 3}, {"categories", 0}, {"sites", 1}},
                      {{"id", "g2"}, {"name", "Empty"}, {"apps", 0}, {"categories", 0}, {"sites", 0}}}},
                    {"habitGroups", {{"h1", {"g1"}}}},
                    {"sitesOn", false},
                    {"siteMode", "whitelist"},
                    {"blacklist", 1},
                    {"whitelist", 2}}));
}

TEST_F(AppBlockerTest, SettersTakeOptionsOnlyOfTheirTypeAndSaveEveryChange) {
    start();
    // The rows run in order on one blocker. A row with a wrong or absent value follows one that
    // set the option, which shows that such a value resets it to its default instead of leaving it
    // alone. A list with one wrong element, such as g1 and the number 2, is dropped whole, and a
    // habit left without groups loses its entry. endsAt arrives in milliseconds: 1780000000123 is
    // kept as 1780000000.123 seconds.
    const struct {
        const char* method;
        Json options;
        std::function<bool(const BlockingState&)> holds;
    } cases[] = {
        {"setSessionOn", {{"on", true}}, [](const BlockingState& s) { return s.sessionOn; }},
        {"setSessionOn", {{"on", "true"}}, [](const BlockingState& s) { return !s.sessionOn; }},
        {"setSessionOn", Json::object(), [](const BlockingState& s) { return !s.sessionOn; }},
        {"setSitesOn", {{"on", true}}, [](const BlockingState& s) { return s.sitesOn; }},
        {"setSitesOn", {{"on", 1}}, [](const BlockingState& s) { return !s.sitesOn; }},
        {"setSiteMode", {{"mode", "whitelist"}}, [](const BlockingState& s) { return s.siteMode == "whitelist"; }},
        {"setSiteMode", {{"mode", "WHITELIST"}}, [](const BlockingState& s) { return s.siteMode == "blacklist"; }},
        {"setSiteMode", {{"mode", "whitelist"}}, [](const BlockingState& s) { return s.siteMode == "whitelist"; }},
        {"setSiteMode", Json::object(), [](const BlockingState& s) { return s.siteMode == "blacklist"; }},
        {"setHabitGroups", {{"habitId", "h1"}, {"groupIds", {"g1", "g2"}}},
         [](const BlockingState& s) { return s.habitGroups.at("h1") == std::vector<std::string>{"g1", "g2"}; }},
        {"setHabitGroups", {{"habitId", "h1"}, {"groupIds", {"g1", 2}}},
         [](const BlockingState& s) { return !s.habitGroups.contains("h1"); }},
        {"setHabitGroups", {{"habitId", "h2"}, {"groupIds", {"g2"}}},
         [](const BlockingState& s) { return s.habitGroups.contains("h2"); }},
        {"setHabitGroups", {{"habitId", "h2"}, {"groupIds", Json::array()}},
         [](const BlockingState& s) { return !s.habitGroups.contains("h2"); }},
        {"setHabitGroups", {{"habitId", "h3"}, {"groupIds", "g1"}},
         [](const BlockingState& s) { return !s.habitGroups.contains("h3"); }},
        {"setDays", {{"days", {{"2026-03-29", {"h1"}}}}, {"done", {{"2026-03-29", {"h2"}}}}},
         [](const BlockingState& s) { return s.days.size() == 1 && s.done.at("2026-03-29")[0] == "h2"; }},
        {"setDays", {{"days", {{"2026-03-29", "h1"}}}, {"done", {{"2026-03-29", {"h2"}}}}},
         [](const BlockingState& s) { return s.days.empty() && s.done.size() == 1; }},
        {"setDays", {{"days", {"h1"}}}, [](const BlockingState& s) { return s.days.empty() && s.done.empty(); }},
        {"setSession", {{"active", true}, {"endsAt", 1'780'000'000'123.0}},
         [](const BlockingState& s) { return s.sessionActive && s.sessionEndsAt == 1'780'000'000.123; }},
        {"setSession", {{"active", true}}, [](const BlockingState& s) { return s.sessionActive && !s.sessionEndsAt; }},
        {"setSession", {{"active", "yes"}, {"endsAt", "1780000000123"}},
         [](const BlockingState& s) { return !s.sessionActive && !s.sessionEndsAt; }},
    };
    for (const auto& c : cases) {
        // Read afresh for each row, so that every call has to save exactly once, even where it
        // leaves the state as it was.
        const int writes = settings.writes;
        const auto answer = call(c.method, c.options);
        ASSERT_TRUE(answer->answered) << c.method;
        EXPECT_FALSE(answer->error) << c.method;
        EXPECT_TRUE(c.holds(blocker->state())) << c.method << " " << c.options.dump();
        EXPECT_EQ(stored(), blocker->state()) << c.method;
        EXPECT_EQ(settings.writes, writes + 1) << c.method;
        // These two answer null; the other setters in the table answer with the new snapshot.
        const bool answersNull = std::string(c.method) == "setSession" || std::string(c.method) == "setDays";
        EXPECT_EQ(answer->value, answersNull ? Json() : blocker->snapshot()) << c.method;
    }
}

TEST_F(AppBlockerTest, MissingRequiredTextsRejectAndChangeNothing) {
    start();
    // A wrong type counts as missing: the number 7, null, false and a list are rejected like an
    // absent text. This is stricter than for the optional values, which fall back to a default.
    const struct {
        const char* method;
        Json options;
        const char* error;
    } cases[] = {
        {"pickGroup", Json::object(), "Missing id"},
        {"pickGroup", {{"id", 7}}, "Missing id"},
        {"deleteGroup", {{"id", nullptr}}, "Missing id"},
        {"renameGroup", {{"id", "g1"}}, "Missing id or name"},
        {"renameGroup", {{"name", "N"}}, "Missing id or name"},
        {"renameGroup", {{"id", "g1"}, {"name", false}}, "Missing id or name"},
        {"setHabitGroups", {{"groupIds", {"g1"}}}, "Missing habitId"},
        {"setHabitGroups", {{"habitId", {"h1"}}}, "Missing habitId"},
    };
    for (const auto& c : cases) {
        const auto answer = call(c.method, c.options);
        EXPECT_EQ(answer->error, c.error) << c.method << " " << c.options.dump();
    }
    // The check comes before any work, so a rejected call neither saves nor opens a picker.
    EXPECT_EQ(settings.writes, 0);
    EXPECT_EQ(sheets.state->begun, 0);
}

TEST_F(AppBlockerTest, GroupsAreRenamedAndDeleted) {
    BlockingState saved;
    // The id g1 occurs twice on purpose: renaming and deleting treat duplicates differently. The
    // habit h3 refers to a group that does not exist.
    saved.groups = {{"g1", "One", {}, std::nullopt}, {"g2", "Two", {}, std::nullopt}, {"g1", "Dup", {}, std::nullopt}};
    saved.habitGroups = {{"h1", {"g1", "g2"}}, {"h2", {"g1"}}, {"h3", {"gone"}}};
    start(saved);
    EXPECT_EQ(call("renameGroup", {{"id", "g1"}, {"name", "First"}})->value["groups"][0]["name"], "First");
    EXPECT_EQ(blocker->state().groups[2].name, "Dup");  // only the first match
    const auto before = blocker->snapshot();
    // An unknown id is no error; the call answers with the unchanged snapshot.
    EXPECT_EQ(call("renameGroup", {{"id", "nope"}, {"name", "X"}})->value, before);

    // There is no group of this id, yet the reference to it is still removed from h3.
    call("deleteGroup", {{"id", "gone"}});
    EXPECT_EQ(blocker->state().habitGroups.at("h3"), std::vector<std::string>{}) << "emptied entries stay";
    // Deleting removes every group with this id, so the first and the third both go and one of
    // three remains. Renaming touched only the first.
    call("deleteGroup", {{"id", "g1"}});
    ASSERT_EQ(blocker->state().groups.size(), 1u);
    EXPECT_EQ(blocker->state().groups[0].id, "g2");
    EXPECT_EQ(blocker->state().habitGroups.at("h1"), std::vector<std::string>{"g2"});
    EXPECT_EQ(blocker->state().habitGroups.at("h2"), std::vector<std::string>{});
    EXPECT_EQ(stored(), blocker->state());
}

TEST_F(AppBlockerTest, SetSessionLogsTheNewSession) {
    start();
    call("setSessionOn", {{"on", true}});
    // The end is given in milliseconds and logged in seconds with six decimals, so it reads
    // 1780000000.500000.
    call("setSession", {{"active", true}, {"endsAt", 1'780'000'000'500.0}});
    call("setSession", Json::object());
    const auto lines = blockingLog();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "session active=true endsAt=1780000000.500000 sessionOn=true"),
              lines.end());
    // Without options the session is inactive and has no end, which the log prints as zero.
    EXPECT_EQ(lines.back(), "session active=false endsAt=0.000000 sessionOn=true");
}

TEST_F(AppBlockerTest, PickGroupCreatesOnDoneAndKeepsNamesOfExistingGroups) {
    start();
    // No group g1 exists and no name is given, so the title falls back to "Apps", which also
    // becomes the new group's name.
    auto answer = call("pickGroup", {{"id", "g1"}});
    ASSERT_TRUE(sheets.view());
    EXPECT_FALSE(answer->answered) << "pending while the picker is open";
    EXPECT_EQ(sheets.view()->title(), "Apps");
    EXPECT_EQ(sheets.view()->content(), PickerSheetView::Page::both);
    sheets.view()->setTicked("com.x", true);
    // The host is typed with a capital and is stored in lower case.
    sheets.view()->setNewSite("X.com");
    sheets.view()->addSite();
    sheets.view()->done();
    ASSERT_TRUE(answer->answered);
    ASSERT_EQ(blocker->state().groups.size(), 1u);
    EXPECT_EQ(blocker->state().groups[0], (AppGroup{"g1", "Apps", {"com.x"}, std::vector<std::string>{"x.com"}}));
    EXPECT_EQ(answer->value, blocker->snapshot());
    EXPECT_EQ(stored(), blocker->state());
    // The answer and the save come with done itself, but the sheet is ended on a later turn.
    loop.runUntilIdle();
    EXPECT_EQ(sheets.state->ended, 1);

    // The group exists by now, so the name passed here is ignored and the picker opens with its
    // applications and sites.
    answer = call("pickGroup", {{"id", "g1"}, {"name", "Other"}});
    EXPECT_EQ(sheets.view()->title(), "Apps");
    EXPECT_TRUE(sheets.view()->isTicked("com.x"));
    EXPECT_EQ(sheets.view()->sites(), std::vector<std::string>{"x.com"});
    sheets.view()->removeSite("x.com");
    sheets.view()->done();
    // Removing the last site leaves an empty list, not an absent one.
    EXPECT_EQ(blocker->state().groups[0], (AppGroup{"g1", "Apps", {"com.x"}, std::vector<std::string>{}}));

    // Cancelling has to leave both the groups and the store untouched, so the writes are counted
    // from here.
    const int writes = settings.writes;
    answer = call("pickGroup", {{"id", "g2"}, {"name", "Games"}});
    EXPECT_EQ(sheets.view()->title(), "Games");
    sheets.view()->cancel();
    EXPECT_EQ(answer->value, (Json{{"cancelled", true}}));
    EXPECT_EQ(blocker->state().groups.size(), 1u);
    EXPECT_EQ(settings.writes, writes);
}

TEST_F(AppBlockerTest, PickerAnswersApplyToTheStateAsItIsThen) {
    BlockingState saved;
    saved.groups = {{"g1", "One", {"a"}, std::nullopt}};
    start(saved);
    // The name does not count while g1 exists. It is used after all when done finds the group gone
    // and creates it again.
    auto answer = call("pickGroup", {{"id", "g1"}, {"name", "Ignored"}});
    call("deleteGroup", {{"id", "g1"}});  // served while the picker is open
    call("setSessionOn", {{"on", true}});
    // The ticks come from the moment the picker opened, hence "a", but they are written into the
    // present state. Restoring the state of that moment would undo setSessionOn.
    sheets.view()->done();
    ASSERT_EQ(blocker->state().groups.size(), 1u);
    EXPECT_EQ(blocker->state().groups[0], (AppGroup{"g1", "Ignored", {"a"}, std::vector<std::string>{}}));
    EXPECT_TRUE(blocker->state().sessionOn);
}

TEST_F(AppBlockerTest, ListPickersUpdateTheirList) {
    BlockingState saved;
    saved.allowed = {"com.keep"};
    saved.blacklist = {"b.com"};
    saved.whitelist = {"w.com"};
    start(saved);
    // With the filter on, the site pickers below have no reason to show their notice.
    filter.current = WebFilterController::Status::on;

    call("pickAllowed");
    EXPECT_EQ(sheets.view()->title(), "Always allowed");
    EXPECT_EQ(sheets.view()->content(), PickerSheetView::Page::apps);
    EXPECT_TRUE(sheets.view()->isTicked("com.keep"));
    // Ticked out of order on purpose: the saved list comes back sorted.
    sheets.view()->setTicked("com.b", true);
    sheets.view()->setTicked("com.a", true);
    sheets.view()->done();
    EXPECT_EQ(blocker->state().allowed, (std::vector<std::string>{"com.a", "com.b", "com.keep"}));

    // An absent or mistyped list means the blacklist. The last two rows expect n.com to be there
    // already, because the second row has put it in place of b.com, so the order of the rows
    // matters.
    const struct {
        Json options;
        const char* title;
        // A pointer to member, so that one loop can check whichever list the row is about.
        std::vector<std::string> BlockingState::*list;
        const char* preselected;
    } cases[] = {
        {{{"list", "whitelist"}}, "Whitelist", &BlockingState::whitelist, "w.com"},
        {{{"list", "blacklist"}}, "Blacklist", &BlockingState::blacklist, "b.com"},
        {Json::object(), "Blacklist", &BlockingState::blacklist, "n.com"},
        {{{"list", 5}}, "Blacklist", &BlockingState::blacklist, "n.com"},
    };
    for (const auto& c : cases) {
        call("pickSites", c.options);
        ASSERT_TRUE(sheets.view());
        EXPECT_EQ(sheets.view()->title(), c.title);
        EXPECT_EQ(sheets.view()->content(), PickerSheetView::Page::sites);
        EXPECT_FALSE(sheets.view()->showsNotice()) << "the filter is on";
        EXPECT_EQ(sheets.view()->sites(), std::vector<std::string>{c.preselected});
        sheets.view()->removeSite(c.preselected);
        sheets.view()->setNewSite("n.com");
        sheets.view()->addSite();
        sheets.view()->done();
        EXPECT_EQ(blocker->state().*c.list, std::vector<std::string>{"n.com"}) << c.options.dump();
        // Lets the finished sheet end before the next row opens another.
        loop.runUntilIdle();
    }
}

TEST_F(AppBlockerTest, PickerWithoutWindowOrSheetOrOwnerIsCancelled) {
    start();
    mainWindow = nullptr;
    // With no window to attach to, the call is answered at once and no sheet is begun.
    EXPECT_EQ(call("pickAllowed")->value, (Json{{"cancelled", true}}));
    EXPECT_EQ(sheets.state->begun, 0);

    mainWindow = &window;
    sheets.canShow = false;
    EXPECT_EQ(call("pickSites")->value, (Json{{"cancelled", true}}));

    sheets.canShow = true;
    const auto answer = call("pickAllowed");
    // Taken before the blocker goes, because the open view outlives it and is used afterwards.
    auto* open = sheets.view();
    ASSERT_TRUE(open);
    blocker.reset();
    // There is no state left to write the choice to, so even done answers as cancelled. The page
    // still gets an answer and does not wait for ever.
    open->done();
    EXPECT_EQ(answer->value, (Json{{"cancelled", true}}));
}

TEST_F(AppBlockerTest, TurningOnFromThePickerAsksTheFilterLater) {
    start();
    call("pickSites");
    ASSERT_TRUE(sheets.view()->showsNotice());
    // The press only queues the request; the filter is asked once the loop runs, and the button
    // then offers to ask again.
    sheets.view()->pressNotice();
    EXPECT_EQ(filter.enableCalls, 0);
    loop.runUntilIdle();
    EXPECT_EQ(filter.enableCalls, 1);
    EXPECT_EQ(sheets.view()->noticeButton(), "Ask again");
    sheets.view()->cancel();
}

TEST_F(AppBlockerTest, AnOpenPickerFollowsTheFilterStatus) {
    using Status = WebFilterController::Status;
    filter.current = Status::unreachable;
    start();
    call("pickSites");
    auto* view = sheets.view();
    ASSERT_TRUE(view);
    int redraws = 0;
    // Counts the redraws the view asks for, to catch both a missed status change and a needless
    // one.
    view->onNoticeChange = [&] { ++redraws; };
    EXPECT_EQ(view->noticeText(), "The website filter is not running") << "not merely off";
    view->pressNotice();
    loop.runUntilIdle();
    // The status is set first and then announced by hand, so a reader of either one sees the same
    // value.
    filter.current = Status::pending;
    filter.onChange(Status::pending);
    EXPECT_EQ(view->noticeText(), "Confirm the administrator prompt to turn on website blocking");
    filter.current = Status::on;
    filter.onChange(Status::on);
    EXPECT_FALSE(view->showsNotice()) << "turned on while the picker is open";
    // The press and the turn of the loop after it added none, so the two come from pending and on.
    EXPECT_EQ(redraws, 2) << "once for each change";
    view->cancel();
    // The sheet ends on this turn, so view must not be used any more; the announcement below must
    // not reach it either.
    loop.runUntilIdle();
    filter.onChange(Status::off);  // after the sheet ended: nothing to follow
}

// Captures what the filter's rules were when an event reached the page.
class RulesAtEmit final : public WebView {
public:
    explicit RulesAtEmit(const WebFilterController& filter) : filter(filter) {}
    void load(const std::string&) override {}
    // Copies the rules at the moment of the event. Looking at them after the test could not tell
    // whether enforcement came before the event or after it.
    void evaluateJavaScript(const std::string& script) override { events.push_back({script, filter.rules}); }
    // A reference, not a copy, so that each event sees the rules of that moment. The filter has to
    // outlive this view.
    const WebFilterController& filter;
    std::vector<std::pair<std::string, Json>> events;
};

TEST_F(AppBlockerTest, FilterStatusEnforcesWhenOnAndThenTellsThePage) {
    BlockingState saved;
    saved.sitesOn = true;
    saved.blacklist = {"b.com"};
    start(saved);
    auto page = std::make_shared<RulesAtEmit>(filter);
    // Replaces the fixture's view, so the events below arrive here.
    bridge.setWebView(page);
    call("setSession", {{"active", true}});  // the rules now block b.com
    // Keeps the real rules for comparison, before they are overwritten with a marker.
    const Json live = filter.rules;
    ASSERT_EQ(live["blocked"], Json({"b.com"}));

    // Any enforcement replaces this marker, so an event that still carries it was sent without
    // one.
    filter.rules = Json("stale");
    filter.onChange(WebFilterController::Status::pending);
    filter.onChange(WebFilterController::Status::off);
    filter.onChange(WebFilterController::Status::on);
    ASSERT_EQ(page->events.size(), 3u);
    EXPECT_NE(page->events[0].first.find(R"("ScreenTime", "sites", {"sites":"pending"})"), std::string::npos)
        << page->events[0].first;
    EXPECT_EQ(page->events[0].second, Json("stale")) << "pending does not enforce";
    EXPECT_EQ(page->events[1].second, Json("stale"));
    EXPECT_NE(page->events[2].first.find(R"({"sites":"on"})"), std::string::npos);
    EXPECT_EQ(page->events[2].second, live) << "enforced before the event";
}

TEST_F(AppBlockerTest, CallbacksDoNothingOnceTheBlockerIsGone) {
    // Every callback first acts while the blocker lives, so the second round
    // shows that it is the blocker's absence that stops them.
    BlockingState running;
    running.sessionOn = true;
    running.sessionActive = true;
    running.sessionEndsAt = secondsSince1970(clock.now()) + 600;
    running.blacklist = {"x.com"};
    running.sitesOn = true;
    start(running);
    // Copied while the blocker lives, so that the same functions can be called after it is gone.
    auto onBlocked = filter.onBlocked;
    auto onChange = filter.onChange;
    // Sets off an activation of a blocked application, one of the blocker's own application, a
    // filter status, a day notice and the timers. Two days are enough to pass the session's end
    // and a midnight.
    const auto fire = [&] {
        workspace.bringToFront(runningApp("com.other"));
        workspace.bringToFront(runningApp("com.wrenfield.app"));
        onChange(WebFilterController::Status::on);
        days.announce();
        loop.advance(Duration{2 * 86400.0});
    };
    fire();
    EXPECT_FALSE(screens.made.empty()) << "a live blocker shields";
    EXPECT_FALSE(view->scripts.empty()) << "a live blocker tells the page";
    // Read after the first round, so any later apply would have to come from a callback that still
    // acts.
    const auto applied = filter.applyCalls;

    blocker.reset();
    // Emptied after the blocker has gone, so whatever is found below was made in the second round.
    screens.made.clear();
    view->scripts.clear();
    fire();
    onBlocked("x.com");
    EXPECT_TRUE(screens.made.empty());
    EXPECT_TRUE(view->scripts.empty());
    EXPECT_EQ(filter.applyCalls, applied);
}

}  // namespace
}  // namespace norvane
