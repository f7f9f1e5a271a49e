#include "app/blocking/BlockingRules.h"

#include <gtest/gtest.h>
#include "platform/BlockingTables.h"
#include "platform/LocalTime.h"
#include "tests/fakes/FakeWorkspace.h"
#include "tests/fakes/ScopedTimeZone.h"

namespace norvane::blocking {
namespace {

class BlockingRulesTest : public ::testing::Test {
protected:
    ScopedTimeZone zone{"Europe/Berlin"};
    Instant now = *instantFromLocal({2026, 3, 29, 10, 0, 0, 0});
    std::string today = "2026-03-29";
    std::string yesterday = "2026-03-28";
    BlockingState state = [] {
        BlockingState s;
        s.groups = {{"g1", "Social", {"com.social", "com.google.Chrome"}, std::vector<std::string>{"social.com", "b.com"}},
                    {"g2", "Games", {"com.game"}, std::nullopt},
                    {"g3", "News", {"com.news"}, std::vector<std::string>{"news.org"}}};
        s.habitGroups = {{"h1", {"g1"}}, {"h2", {"g2", "g3"}}};
        return s;
    }();

    void runSession() {
        state.sessionActive = true;
        state.sessionEndsAt = secondsSince1970(now) + 600;
    }
};

TEST_F(BlockingRulesTest, GroupsOfHabitsDueTodayAndNotDoneAreActive) {
    EXPECT_TRUE(activeGroups(state, now).empty());
    state.days = {{today, {"h1"}}};
    ASSERT_EQ(activeGroups(state, now).size(), 1u);
    EXPECT_EQ(activeGroups(state, now)[0].id, "g1");
    state.done = {{today, {"h1"}}};
    EXPECT_TRUE(activeGroups(state, now).empty());
    state.days = {{yesterday, {"h1", "h2"}}};
    state.done = {};
    EXPECT_TRUE(activeGroups(state, now).empty()) << "yesterday's habits do not block today";
    state.days = {{today, {"h2", "h1", "unknown"}}};
    std::vector<std::string> ids;
    for (const auto& group : activeGroups(state, now)) ids.push_back(group.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"g1", "g2", "g3"}));  // in the order of the groups
}

TEST_F(BlockingRulesTest, EachHabitDueTodayCountsOnItsOwn) {
    const struct {
        const char* label;
        std::vector<std::string> due, done;
        bool doneYesterday;
        std::vector<std::string> want;
    } cases[] = {
        {"first done, second not", {"h1", "h2"}, {"h1"}, false, {"g2", "g3"}},
        {"second done, first not", {"h1", "h2"}, {"h2"}, false, {"g1"}},
        {"done, then an unknown habit, then one not done", {"h1", "unknown", "h2"}, {"h1"}, false, {"g2", "g3"}},
        {"both done", {"h1", "h2"}, {"h2", "h1"}, false, {}},
        {"both done yesterday", {"h1", "h2"}, {"h1", "h2"}, true, {"g1", "g2", "g3"}},
    };
    for (const auto& c : cases) {
        state.days = {{today, c.due}};
        state.done = {{c.doneYesterday ? yesterday : today, c.done}};
        std::vector<std::string> ids;
        for (const auto& group : activeGroups(state, now)) ids.push_back(group.id);
        EXPECT_EQ(ids, c.want) << c.label;
    }
}

TEST_F(BlockingRulesTest, WhichApplicationsAreBlocked) {
    state.sessionOn = true;
    runSession();
    state.sitesOn = true;
    state.allowed = {"com.allowed", "com.social"};
    state.days = {{today, {"h1"}}};
    RunningApplication noId;
    const struct {
        RunningApplication app;
        bool want;
    } cases[] = {
        {runningApp("com.other"), true},
        {runningApp("com.allowed"), false},
        {runningApp("com.social"), true},  // always allowed, but in an active habit group
        {runningApp("com.apple.finder"), false},
        {runningApp("com.apple.dock"), false},
        {runningApp("com.apple.Dock"), true},
        {runningApp(std::string(ownBundleIdentifier)), false},
        {runningApp("com.menubar.agent", "", /*regular=*/false), false},
        {noId, false},
        {runningApp("org.mozilla.firefox"), false},  // a browser under website blocking
        {runningApp("com.google.Chrome"), true},     // ...unless a blocking group lists it
    };
    for (const auto& c : cases) EXPECT_EQ(isBlocked(c.app, state, now), c.want) << c.app.bundleIdentifier.value_or("-");

    state.sitesOn = false;
    EXPECT_TRUE(isBlocked(runningApp("org.mozilla.firefox"), state, now));
    state.sessionEndsAt = secondsSince1970(now);  // the session has ended
    EXPECT_FALSE(isBlocked(runningApp("com.other"), state, now));
    EXPECT_TRUE(isBlocked(runningApp("com.social"), state, now));
}

TEST_F(BlockingRulesTest, RulesCarryTheSessionListsOnlyWhileTheSiteSessionRuns) {
    state.days = {{today, {"h1", "h2"}}};
    state.blacklist = {"b.com", "a.com", "a.com"};
    state.whitelist = {};
    auto rules = siteRules(state, now);
    EXPECT_EQ(rules["blocked"], Json({"b.com", "news.org", "social.com"}));
    EXPECT_FALSE(rules.contains("allowOnly"));
    EXPECT_EQ(rules["browsers"], Json(browserPrefixes()));
    EXPECT_EQ(rules["exempt"], Json(exemptHosts()));

    state.sitesOn = true;
    runSession();
    rules = siteRules(state, now);
    EXPECT_EQ(rules["blocked"], Json({"a.com", "b.com", "news.org", "social.com"}));  // sorted, no duplicates

    state.siteMode = "whitelist";
    rules = siteRules(state, now);
    EXPECT_EQ(rules["blocked"], Json({"b.com", "news.org", "social.com"}));
    ASSERT_TRUE(rules.contains("allowOnly"));
    EXPECT_EQ(rules["allowOnly"], Json::array());  // an empty whitelist still limits browsers

    state.siteMode = "greylist";
    rules = siteRules(state, now);
    EXPECT_FALSE(rules.contains("allowOnly"));
    EXPECT_EQ(rules["blocked"].size(), 3u);

    state.days = {};
    state.siteMode = "blacklist";
    state.sessionActive = false;
    rules = siteRules(state, now);
    EXPECT_EQ(rules["blocked"], Json::array());
    EXPECT_FALSE(rules.contains("allowOnly"));
}

TEST_F(BlockingRulesTest, BlockReasons) {
    state.days = {{today, {"h1"}}};
    state.sitesOn = true;
    runSession();
    state.blacklist = {"social.com", "black.net"};
    const std::string product(productSiteHost);
    const struct {
        std::string host;
        const char* mode;
        std::optional<std::string> want;
    } cases[] = {
        {"social.com", "blacklist", "group"},     // in a group and in the blacklist
        {"m.social.com", "blacklist", "group"},
        {"black.net", "blacklist", "blacklist"},
        {"www.black.net", "blacklist", "blacklist"},
        {"free.org", "blacklist", std::nullopt},
        {"free.org", "whitelist", "whitelist"},
        {"ok.org", "whitelist", std::nullopt},
        {"a.ok.org", "whitelist", std::nullopt},
        {product, "whitelist", std::nullopt},
        {"www." + product, "whitelist", std::nullopt},
    };
    state.whitelist = {"ok.org"};
    for (const auto& c : cases) {
        state.siteMode = c.mode;
        EXPECT_EQ(blockReason(c.host, state, now), c.want) << c.host << " " << c.mode;
    }
}

}  // namespace
}  // namespace norvane::blocking
