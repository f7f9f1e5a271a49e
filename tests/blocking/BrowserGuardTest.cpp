#include "app/blocking/BrowserGuard.h"

#include <gtest/gtest.h>
#include <map>
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeScriptRunner.h"
#include "tests/fakes/FakeWorkspace.h"

namespace norvane {
namespace {

const std::string product = NORVANE_PRODUCT_SITE_HOST;

class BrowserGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        guard.reason = [this](const std::string& host) -> std::optional<std::string> {
            asked.push_back(host);
            const auto it = reasons.find(host);
            if (it == reasons.end()) return std::nullopt;
            return it->second;
        };
        guard.allow = [this](const std::string& site) {
            allowed.push_back(site);
            return true;
        };
        scripts.answer = [this](const std::string& source, const std::string& browser) {
            if (const auto it = errors.find(browser); it != errors.end()) return ScriptOutcome{std::nullopt, it->second};
            if (source.find(" to set URL of ") != std::string::npos) return ScriptOutcome{};
            return ScriptOutcome{tab, std::nullopt};
        };
        workspace.front = runningApp("com.apple.Safari");
    }
    [[nodiscard]] std::vector<std::string> navigations() const {
        std::vector<std::string> out;
        for (const auto& run : scripts.runs)
            if (run.source.find(" to set URL of ") != std::string::npos) out.push_back(run.source);
        return out;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    FakeWorkspace workspace;
    FakeScriptRunner scripts;
    CaptureLog log;
    BrowserGuard guard{workspace, scripts, loop, clock, log};
    std::map<std::string, std::string> reasons;
    std::map<std::string, int> errors;
    std::optional<std::string> tab;
    std::vector<std::string> asked;
    std::vector<std::string> allowed;
};

TEST_F(BrowserGuardTest, TheNineBrowsersAndTheirScripts) {
    const struct {
        const char* id;
        bool supported;
        const char* tabExpression;
    } cases[] = {
        {"com.apple.Safari", true, "current tab of front window"},
        {"com.apple.SafariTechnologyPreview", true, "current tab of front window"},
        {"com.google.Chrome", true, "active tab of front window"},
        {"com.google.Chrome.beta", true, "active tab of front window"},
        {"org.chromium.Chromium", true, "active tab of front window"},
        {"com.brave.Browser", true, "active tab of front window"},
        {"com.microsoft.edgemac", true, "active tab of front window"},
        {"company.thebrowser.Browser", true, "active tab of front window"},
        {"com.vivaldi.Vivaldi", true, "active tab of front window"},
        {"org.mozilla.firefox", false, nullptr},
        {"com.google.chrome", false, nullptr},
        {"com.google.Chrome.canary", false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserGuard::supports(c.id), c.supported) << c.id;
        if (!c.supported) continue;
        EXPECT_EQ(readingScript(c.id, *BrowserGuard::dialect(c.id)),
                  std::string("tell application id \"") + c.id + "\" to if (count of windows) > 0 then get URL of " +
                      c.tabExpression);
    }
    EXPECT_EQ(navigationScript("com.brave.Browser", BrowserGuard::Dialect::chromium, R"(https://a.com/?q="x"\y)"),
              R"(tell application id "com.brave.Browser" to set URL of active tab of front window to "https://a.com/?q=\"x\"\\y")");
}

TEST_F(BrowserGuardTest, PollsOnceASecondWhileOnAndOnlyOnce) {
    guard.watch(true);
    guard.watch(true);
    EXPECT_EQ(loop.pendingTimers(), 1u);
    EXPECT_TRUE(scripts.runs.empty()) << "the first poll comes one interval after the start";
    loop.advance(Duration{1});
    EXPECT_EQ(scripts.runs.size(), 1u);
    loop.advance(Duration{3});
    EXPECT_EQ(scripts.runs.size(), 4u);
    guard.watch(false);
    guard.watch(false);
    loop.advance(Duration{5});
    EXPECT_EQ(scripts.runs.size(), 4u);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(BrowserGuardTest, NothingIsScriptedForOtherApplications) {
    for (const auto& front : {std::optional(runningApp("org.mozilla.firefox")), std::optional(RunningApplication{}),
                              std::optional<RunningApplication>{}}) {
        workspace.front = front;
        guard.poll();
    }
    EXPECT_TRUE(scripts.runs.empty());
}

TEST_F(BrowserGuardTest, BlockedTabGoesToTheBlockedPage) {
    tab = "https://WWW.News.Example/story?id=1";
    reasons["www.news.example"] = "group";
    clock.set(instantFromSeconds(5000));
    guard.poll();
    EXPECT_EQ(asked, std::vector<std::string>{"www.news.example"});
    ASSERT_EQ(navigations().size(), 1u);
    EXPECT_EQ(navigations()[0], "tell application id \"com.apple.Safari\" to set URL of current tab of front window to "
                                "\"https://" + product + "/blocked?site=news.example&by=group\"");
    ASSERT_TRUE(guard.redirected().contains("news.example"));
    EXPECT_EQ(guard.redirected().at("news.example").returnAddress, *tab);
    EXPECT_EQ(guard.redirected().at("news.example").at, instantFromSeconds(5000));
    EXPECT_EQ(log.lines.back().category, "browser");
    EXPECT_EQ(log.lines.back().message, "redirecting news.example in com.apple.Safari");
}

TEST_F(BrowserGuardTest, TabsThatAreNotBlockedOrNotWebPagesStay) {
    reasons["a.com"] = "blacklist";
    for (const char* address : {"https://free.org/", "file:///a.com/x", "about:blank", "not a url", "https:///path",
                                "ftp://a.com/", "https://a.com:%zz/"}) {
        tab = address;
        guard.poll();
    }
    tab.reset();  // no window
    guard.poll();
    EXPECT_TRUE(navigations().empty());
    EXPECT_EQ(asked, std::vector<std::string>{"free.org"});
}

TEST_F(BrowserGuardTest, ProductSiteIsNeverAskedAbout) {
    reasons[product] = "whitelist";
    reasons["www." + product] = "whitelist";
    for (const auto& address : {"https://" + product + "/", "https://www." + product + "/x", "http://" + product}) {
        tab = address;
        guard.poll();
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(navigations().empty());
}

TEST_F(BrowserGuardTest, AllowedFromItsPageWithinTenMinutesHandsTheTabBack) {
    tab = "https://a.com/p?q=\"1\"";
    reasons["a.com"] = "blacklist";
    guard.poll();
    clock.advance(Duration{599});
    tab = "https://" + product + "/blocked?allow=0&allow=1&site=a.com";
    guard.poll();
    EXPECT_EQ(allowed, std::vector<std::string>{"a.com"});
    EXPECT_FALSE(guard.redirected().contains("a.com"));
    ASSERT_EQ(navigations().size(), 2u);
    EXPECT_NE(navigations()[1].find(R"(to "https://a.com/p?q=\"1\"")"), std::string::npos) << navigations()[1];
    EXPECT_EQ(log.lines.back().message, "allowed a.com from its page: true");
    guard.poll();
    EXPECT_EQ(allowed.size(), 1u) << "handed back once";
}

TEST_F(BrowserGuardTest, StaleOrMalformedAllowsDoNothing) {
    tab = "https://a.com/";
    reasons["a.com"] = "blacklist";
    guard.poll();
    const auto at = guard.redirected().at("a.com").at;
    clock.advance(Duration{600});
    for (const auto& address : {"https://" + product + "/blocked?allow=1&site=a.com",
                                "https://" + product + "/blocked?allow=0&site=a.com",
                                "https://" + product + "/blocked?allow&site=a.com",
                                "https://" + product + "/blocked?allow=1",
                                "https://" + product + "/blocked?allow=1&site",
                                "https://" + product + "/other?allow=1&site=a.com",
                                "https://" + product + "/blocked?allow=1&site=b.com"}) {
        tab = address;
        guard.poll();
    }
    EXPECT_TRUE(allowed.empty());
    ASSERT_TRUE(guard.redirected().contains("a.com"));
    EXPECT_EQ(guard.redirected().at("a.com").at, at) << "the stale entry stays";
    EXPECT_EQ(navigations().size(), 1u);
}

TEST_F(BrowserGuardTest, RefusingBrowserIsRecordedOnceAndNeverScriptedAgain) {
    errors["com.apple.Safari"] = ScriptRunner::notAllowedError;
    errors["com.google.Chrome"] = -1728;  // any other error is ignored
    guard.poll();
    guard.poll();
    EXPECT_EQ(scripts.runs.size(), 1u);
    EXPECT_EQ(guard.refused(), std::set<std::string>{"com.apple.Safari"});
    EXPECT_EQ(log.lines.back().message, "not allowed to control com.apple.Safari");
    workspace.front = runningApp("com.google.Chrome");
    guard.poll();
    guard.poll();
    EXPECT_EQ(scripts.runs.size(), 3u);
    EXPECT_EQ(guard.refused().size(), 1u);
}

TEST_F(BrowserGuardTest, QueryValuesCannotAddItemsOfTheirOwn) {
    EXPECT_EQ(blockedPageAddress("a-b.example", "group"), "https://" + product + "/blocked?site=a-b.example&by=group");
    EXPECT_EQ(blockedPageAddress("x&by=none", "a b"), "https://" + product + "/blocked?site=x%26by%3Dnone&by=a%20b");
}

}  // namespace
}  // namespace norvane
