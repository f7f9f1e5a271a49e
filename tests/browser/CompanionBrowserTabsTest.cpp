#include "platform/linux/browser/CompanionBrowserTabs.h"

#include <gtest/gtest.h>

#include "app/blocking/BrowserGuard.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeScriptRunner.h"
#include "tests/fakes/FakeWorkspace.h"

namespace norvane {
namespace {

const std::string product = NORVANE_PRODUCT_SITE_HOST;

// One host connection as the listener would hand it over, with what it was sent.
struct FakeCompanion {
    FakeCompanion(CompanionBrowserTabs& tabs, std::uint64_t id) : tabs(tabs), id(id) {
        tabs.opened(id, [this](const Json& message) {
            sent.push_back(message);
            return true;
        });
    }
    bool hello(const std::string& browser, std::int64_t pid = 0) {
        return tabs.received(id, Json{{"type", "hello"}, {"browser", browser}, {"pid", pid}});
    }
    bool tab(const Json& url, const Json& tabId = 7) {
        return tabs.received(id, Json{{"type", "tab"}, {"url", url}, {"tab", tabId}});
    }
    [[nodiscard]] std::vector<Json> of(const std::string& type) const {
        std::vector<Json> out;
        for (const auto& message : sent)
            if (message["type"] == type) out.push_back(message);
        return out;
    }

    CompanionBrowserTabs& tabs;
    std::uint64_t id;
    std::vector<Json> sent;
};

RunningApplication browserApp(const std::string& id, int pid = 0) {
    auto app = runningApp(id);
    app.processId = pid;
    return app;
}

class CompanionBrowserTabsTest : public ::testing::Test {
protected:
    FakeClock clock;
    CaptureLog log;
    CompanionBrowserTabs tabs{clock, log};
};

TEST_F(CompanionBrowserTabsTest, ServesTheChromiumFamilyAndFirefox) {
    for (const char* id : {"org.chromium.Chromium", "com.google.Chrome", "com.google.Chrome.beta", "com.brave.Browser",
                           "com.microsoft.edgemac", "com.vivaldi.Vivaldi", "org.mozilla.firefox"})
        EXPECT_TRUE(tabs.reaches(id)) << id;
    for (const char* id : {"com.apple.Safari", "com.operasoftware.Opera", "org.mozilla.Firefox", "", "bash"})
        EXPECT_FALSE(tabs.reaches(id)) << id;
}

TEST_F(CompanionBrowserTabsTest, TheHostSaysWhomItServesBeforeAnythingElse) {
    FakeCompanion early(tabs, 1);
    EXPECT_FALSE(early.tab("https://a.com/")) << "a report before the hello breaks the protocol";

    FakeCompanion shell(tabs, 2);
    EXPECT_FALSE(shell.hello("bash")) << "a host started by something that is not a browser";

    FakeCompanion twice(tabs, 3);
    EXPECT_TRUE(twice.hello("org.chromium.Chromium", 40));
    EXPECT_FALSE(twice.hello("org.mozilla.firefox"));

    const Json bad[] = {Json::array(), Json("tab"), Json{{"type", 1}}, Json{{"type", "tab"}, {"url", 5}},
                        Json{{"type", "tab"}, {"tab", "seven"}}, Json{{"type", "hello"}, {"browser", 1}}};
    std::uint64_t id = 10;
    for (const auto& message : bad) {
        FakeCompanion companion(tabs, id++);
        ASSERT_TRUE(companion.hello("org.chromium.Chromium"));
        EXPECT_FALSE(tabs.received(companion.id, message)) << message.dump();
    }
    FakeCompanion later(tabs, 99);
    ASSERT_TRUE(later.hello("org.chromium.Chromium"));
    EXPECT_TRUE(tabs.received(99, Json{{"type", "something-new"}})) << "unknown kinds are passed over";
    EXPECT_FALSE(tabs.received(12345, Json{{"type", "tab"}})) << "a connection never opened";
}

TEST_F(CompanionBrowserTabsTest, ReadsTheLatestReportAndAsksForAFreshOne) {
    FakeCompanion companion(tabs, 1);
    ASSERT_TRUE(companion.hello("org.chromium.Chromium", 40));
    const auto chromium = browserApp("org.chromium.Chromium", 40);

    auto outcome = tabs.frontTab(chromium);
    EXPECT_FALSE(outcome.text) << "nothing reported yet: nothing to read, and no waiting for it";
    EXPECT_FALSE(outcome.errorNumber);
    EXPECT_EQ(companion.of("query").size(), 1u);

    ASSERT_TRUE(companion.tab("https://www.Example.com/a"));
    outcome = tabs.frontTab(chromium);
    EXPECT_EQ(outcome.text, "https://www.Example.com/a");
    EXPECT_EQ(companion.of("query").size(), 2u);

    ASSERT_TRUE(companion.tab(nullptr, nullptr));  // a window without tabs, a tab without an address
    EXPECT_FALSE(tabs.frontTab(chromium).text);
    ASSERT_TRUE(companion.tab(std::string(CompanionBrowserTabs::maxAddressBytes + 1, 'h')));
    EXPECT_FALSE(tabs.frontTab(chromium).text);
}

TEST_F(CompanionBrowserTabsTest, NavigatesTheTabItReadAndForgetsWhatItShowed) {
    FakeCompanion companion(tabs, 1);
    ASSERT_TRUE(companion.hello("com.brave.Browser"));
    ASSERT_TRUE(companion.tab("https://a.com/", 12));
    const auto brave = browserApp("com.brave.Browser");
    EXPECT_EQ(tabs.frontTab(brave).text, "https://a.com/");
    (void)tabs.navigate(brave, R"(https://b.com/?q="x"\y)");
    const auto navigations = companion.of("navigate");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0]["url"], R"(https://b.com/?q="x"\y)") << "an address is passed as it is, not escaped";
    EXPECT_EQ(navigations[0]["tab"], 12);
    EXPECT_FALSE(tabs.frontTab(brave).text) << "until the companion reports again";
}

TEST_F(CompanionBrowserTabsTest, TheCompanionOfTheProcessInFrontAnswers) {
    FakeCompanion first(tabs, 1), second(tabs, 2), firefox(tabs, 3);
    ASSERT_TRUE(first.hello("org.chromium.Chromium", 100));
    ASSERT_TRUE(second.hello("org.chromium.Chromium", 200));
    ASSERT_TRUE(firefox.hello("org.mozilla.firefox", 300));
    ASSERT_TRUE(first.tab("https://first.com/"));
    ASSERT_TRUE(second.tab("https://second.com/"));
    ASSERT_TRUE(firefox.tab("https://fox.com/"));
    EXPECT_EQ(tabs.frontTab(browserApp("org.chromium.Chromium", 100)).text, "https://first.com/");
    EXPECT_EQ(tabs.frontTab(browserApp("org.chromium.Chromium", 200)).text, "https://second.com/");
    EXPECT_EQ(tabs.frontTab(browserApp("org.chromium.Chromium")).text, "https://second.com/")
        << "process unknown: the one heard from last";
    EXPECT_EQ(tabs.frontTab(browserApp("org.mozilla.firefox", 300)).text, "https://fox.com/");
    EXPECT_EQ(tabs.companions(), 3u);
    tabs.closed(2);
    EXPECT_EQ(tabs.frontTab(browserApp("org.chromium.Chromium", 200)).text, "https://first.com/");
}

TEST_F(CompanionBrowserTabsTest, ABrowserWithoutCompanionRefusesOnceItHadTimeToStartOne) {
    const auto chrome = browserApp("com.google.Chrome");
    auto outcome = tabs.frontTab(chrome);
    EXPECT_FALSE(outcome.errorNumber) << "its companion may still be starting";
    clock.advance(Duration{CompanionBrowserTabs::arrivalGrace - 0.5});
    EXPECT_FALSE(tabs.frontTab(chrome).errorNumber);
    clock.advance(Duration{0.5});
    EXPECT_EQ(tabs.frontTab(chrome).errorNumber, ScriptRunner::notAllowedError);

    const auto vivaldi = browserApp("com.vivaldi.Vivaldi");
    EXPECT_FALSE(tabs.frontTab(vivaldi).errorNumber);
    FakeCompanion companion(tabs, 1);
    clock.advance(Duration{CompanionBrowserTabs::arrivalGrace * 2});
    ASSERT_TRUE(companion.hello("com.vivaldi.Vivaldi"));
    EXPECT_FALSE(tabs.frontTab(vivaldi).errorNumber) << "its companion came in time";
    tabs.closed(1);
    EXPECT_FALSE(tabs.frontTab(vivaldi).errorNumber) << "a companion that left gets the same time to come back";
    clock.advance(Duration{CompanionBrowserTabs::arrivalGrace});
    EXPECT_EQ(tabs.frontTab(vivaldi).errorNumber, ScriptRunner::notAllowedError);
}

TEST_F(CompanionBrowserTabsTest, TheBlockedPageAsksForNorvane) {
    int shown = 0;
    tabs.onShow = [&] { ++shown; };
    FakeCompanion companion(tabs, 1);
    EXPECT_FALSE(tabs.received(1, Json{{"type", "show"}})) << "not before the hello";
    ASSERT_TRUE(companion.hello("org.mozilla.firefox"));
    EXPECT_TRUE(tabs.received(1, Json{{"type", "show"}}));
    EXPECT_EQ(shown, 1);
}

// The guard's logic, unchanged, through a fake companion of Chromium.
class GuardWithCompanionTest : public ::testing::Test {
protected:
    void SetUp() override {
        guard.reason = [this](const std::string& host) -> std::optional<std::string> {
            if (host == "www.blocked.test" || host == "blocked.test") return "blacklist";
            return std::nullopt;
        };
        guard.allow = [this](const std::string& site) {
            allowed.push_back(site);
            return true;
        };
        workspace.front = browserApp("org.chromium.Chromium", 40);
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    FakeWorkspace workspace;
    FakeScriptRunner scripts;
    CaptureLog log;
    CompanionBrowserTabs tabs{clock, log};
    BrowserGuard guard{workspace, scripts, loop, clock, log, &tabs};
    std::vector<std::string> allowed;
};

TEST_F(GuardWithCompanionTest, RedirectsABlockedTabAndHandsItBackAfterAllow) {
    EXPECT_TRUE(guard.guards("org.mozilla.firefox"));
    EXPECT_FALSE(guard.guards("com.apple.Safari")) << "no companion there";
    FakeCompanion companion(tabs, 1);
    ASSERT_TRUE(companion.hello("org.chromium.Chromium", 40));
    ASSERT_TRUE(companion.tab("http://www.blocked.test:8080/page?x=1", 5));
    guard.watch(true);
    loop.advance(Duration{1});
    auto navigations = companion.of("navigate");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0]["url"], "https://" + product + "/blocked?site=blocked.test&by=blacklist");
    EXPECT_EQ(navigations[0]["tab"], 5);
    ASSERT_TRUE(guard.redirected().contains("blocked.test"));
    EXPECT_TRUE(scripts.runs.empty()) << "no script is run where companions answer";

    loop.advance(Duration{1});
    EXPECT_EQ(companion.of("navigate").size(), 1u) << "no second redirect before the companion reports again";

    ASSERT_TRUE(companion.tab("https://" + product + "/blocked?allow=1&site=blocked.test", 5));
    loop.advance(Duration{1});
    navigations = companion.of("navigate");
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_EQ(navigations[1]["url"], "http://www.blocked.test:8080/page?x=1");
    EXPECT_EQ(allowed, std::vector<std::string>{"blocked.test"});
    EXPECT_TRUE(guard.redirected().empty());
}

TEST_F(GuardWithCompanionTest, AllowedSitesAndOtherApplicationsAreLeftAlone) {
    FakeCompanion companion(tabs, 1);
    ASSERT_TRUE(companion.hello("org.chromium.Chromium", 40));
    for (const char* address : {"http://allowed.test/", "not a url", "chrome://settings/", "file:///etc/passwd"}) {
        ASSERT_TRUE(companion.tab(address));
        guard.poll();
    }
    workspace.front = runningApp("org.gnome.Terminal");
    ASSERT_TRUE(companion.tab("http://blocked.test/"));
    guard.poll();
    EXPECT_TRUE(companion.of("navigate").empty());
    EXPECT_TRUE(guard.redirected().empty());
}

TEST_F(GuardWithCompanionTest, ABrowserWithoutCompanionIsRefusedAndShieldedInstead) {
    workspace.front = browserApp("org.mozilla.firefox", 77);
    guard.watch(true);
    loop.advance(Duration{CompanionBrowserTabs::arrivalGrace});
    EXPECT_TRUE(guard.refused().empty()) << "its companion had time until now";
    loop.advance(Duration{1});
    EXPECT_EQ(guard.refused(), std::set<std::string>{"org.mozilla.firefox"});
    EXPECT_EQ(log.lines.back().message, "not allowed to control org.mozilla.firefox");
    FakeCompanion late(tabs, 1);
    ASSERT_TRUE(late.hello("org.mozilla.firefox", 77));
    loop.advance(Duration{3});
    EXPECT_TRUE(late.sent.empty()) << "a refused browser is never asked again while the application runs";
}

}  // namespace
}  // namespace norvane
