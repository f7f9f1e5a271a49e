#include "extension/FilterDataProvider.h"

#include <gtest/gtest.h>

#include "extension/HostName.h"
#include "tests/extension/ClientHello.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"

namespace norvane {
namespace {

constexpr UserId alice = 1000;
constexpr UserId bob = 1001;
const char* const firefox = "org.mozilla.firefox";
const char* const editor = "org.gnome.TextEditor";

struct Flow {
    int protocol = 6;
    std::optional<std::string> host{};
    std::optional<std::string> port = "443";
    std::optional<std::string> app = editor;
    std::optional<UserId> user = alice;
    std::optional<std::string> urlHost{};
};

class FilterDataProviderTest : public ::testing::Test {
protected:
    FilterDataProviderTest() {
        provider.reportBlocked = [this](UserId user, const std::string& host) {
            reported.push_back(host);
            reportedTo.push_back(user);
        };
    }

    void rules(Json dictionary, UserId user = alice) {
        source.write(user, savedFilterConfiguration(std::move(dictionary)));
    }

    FilterFlow flow(const Flow& f) {
        FilterFlow out;
        out.isSocketFlow = true;
        out.socketProtocol = f.protocol;
        out.remotePort = f.port;
        out.remoteHostname = f.host;
        out.urlHost = f.urlHost;
        out.user = f.user;
        out.sourceApplication = [this, app = f.app] {
            ++identified;
            return app;
        };
        return out;
    }

    NewFlowVerdict verdict(const Flow& f) { return provider.handleNewFlow(flow(f)); }
    DataVerdict data(const Flow& f, std::string_view bytes) {
        return provider.handleOutboundData(flow(f), byteSpan(bytes));
    }

    CaptureLog log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    std::vector<std::string> reported;
    std::vector<UserId> reportedTo;
    int identified = 0;
};

const Json browsers = {"com.google.Chrome", "org.mozilla.firefox"};

TEST_F(FilterDataProviderTest, WithoutRulesEveryFlowIsAllowedUnexamined) {
    provider.startFilter();
    rules({{"browsers", browsers}, {"exempt", {"norvane.invalid"}}});
    for (const Flow& f : {Flow{.host = "example.test"}, Flow{.host = "127.0.0.1"}, Flow{.host = std::nullopt},
                          Flow{.protocol = 17, .app = firefox}})
        EXPECT_EQ(verdict(f), NewFlowVerdict::allow);
    EXPECT_EQ(identified, 0) << "no rule: nobody is asked who the flow belongs to";
}

TEST_F(FilterDataProviderTest, NewFlowVerdicts) {
    provider.startFilter();
    rules({{"blocked", {"example.test", "norvane.invalid"}}, {"browsers", browsers}, {"exempt", {"norvane.invalid"}}});
    const struct {
        const char* label;
        Flow flow;
        NewFlowVerdict want;
    } cases[] = {
        {"blocked host", {.host = "example.test"}, NewFlowVerdict::drop},
        {"blocked subdomain, any case", {.host = "Mail.Example.TEST"}, NewFlowVerdict::drop},
        {"other host", {.host = "other.test"}, NewFlowVerdict::allow},
        {"longer name", {.host = "myexample.test"}, NewFlowVerdict::allow},
        {"url host first", {.host = "other.test", .urlHost = "example.test"}, NewFlowVerdict::drop},
        {"exempt first", {.host = "blocked.norvane.invalid"}, NewFlowVerdict::allow},
        {"IPv4 literal", {.host = "127.0.0.1"}, NewFlowVerdict::peek},
        {"IPv6 literal", {.host = "::1"}, NewFlowVerdict::peek},
        {"no name", {.host = std::nullopt}, NewFlowVerdict::peek},
        {"empty name", {.host = ""}, NewFlowVerdict::peek},
        {"not quite an address", {.host = "127.1"}, NewFlowVerdict::allow},
        {"browser QUIC", {.protocol = 17, .host = "norvane.invalid", .app = firefox}, NewFlowVerdict::drop},
        {"browser helper QUIC", {.protocol = 17, .app = "com.google.Chrome.helper"}, NewFlowVerdict::drop},
        {"browser DNS: each query is judged", {.protocol = 17, .port = "53", .app = firefox}, NewFlowVerdict::peek},
        {"browser UDP, no port", {.protocol = 17, .port = std::nullopt, .app = firefox}, NewFlowVerdict::allow},
        {"other app's UDP 443", {.protocol = 17}, NewFlowVerdict::allow},
        {"unknown app's UDP 443: may be a browser's", {.protocol = 17, .app = std::nullopt}, NewFlowVerdict::drop},
        {"other protocol", {.protocol = 1, .host = "example.test"}, NewFlowVerdict::allow},
        {"another user's flow", {.host = "example.test", .user = bob}, NewFlowVerdict::allow},
        {"owner unknown", {.host = "example.test", .user = std::nullopt}, NewFlowVerdict::allow},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict(c.flow), c.want) << c.label;
}

TEST_F(FilterDataProviderTest, NonSocketFlowsAreAllowed) {
    provider.startFilter();
    rules({{"blocked", {"example.test"}}});
    FilterFlow f = flow({.host = "example.test"});
    f.isSocketFlow = false;
    EXPECT_EQ(provider.handleNewFlow(f), NewFlowVerdict::allow);
}

TEST_F(FilterDataProviderTest, AllowOnlyRestrictsBrowsersOnly) {
    provider.startFilter();
    rules({{"allowOnly", {"docs.test"}}, {"browsers", browsers}, {"exempt", {"norvane.invalid"}}});
    const struct {
        const char* label;
        Flow flow;
        NewFlowVerdict want;
    } cases[] = {
        {"browser, allowed host", {.host = "www.docs.test", .app = firefox}, NewFlowVerdict::allow},
        {"browser, other host", {.host = "news.test", .app = firefox}, NewFlowVerdict::drop},
        {"browser, exempt host", {.host = "norvane.invalid", .app = firefox}, NewFlowVerdict::allow},
        {"browser QUIC", {.protocol = 17, .host = "docs.test", .app = firefox}, NewFlowVerdict::drop},
        {"other app", {.host = "news.test"}, NewFlowVerdict::allow},
        {"unidentified app", {.host = "news.test", .app = std::nullopt}, NewFlowVerdict::allow},
    };
    for (const auto& c : cases) EXPECT_EQ(verdict(c.flow), c.want) << c.label;
    EXPECT_TRUE(reported.empty()) << "allow-only drops are not reported";
    EXPECT_EQ(log.messages().back(), "not allowed news.test");
}

TEST_F(FilterDataProviderTest, EmptyAllowOnlyDropsEveryBrowserHostButExempt) {
    provider.startFilter();
    rules({{"allowOnly", Json::array()}, {"browsers", browsers}, {"exempt", {"norvane.invalid"}}});
    EXPECT_EQ(verdict({.host = "docs.test", .app = firefox}), NewFlowVerdict::drop);
    EXPECT_EQ(verdict({.host = "www.norvane.invalid", .app = firefox}), NewFlowVerdict::allow);
    identified = 0;
    EXPECT_EQ(verdict({.host = "docs.test"}), NewFlowVerdict::allow);
    EXPECT_EQ(identified, 1) << "the source application is asked once per verdict";
}

TEST_F(FilterDataProviderTest, BlockedHostsAreLoggedAndReportedLowerCase) {
    provider.startFilter();
    rules({{"blocked", {"example.test"}}});
    EXPECT_EQ(verdict({.host = "News.Example.Test"}), NewFlowVerdict::drop);
    EXPECT_EQ(reported, std::vector<std::string>{"news.example.test"});
    EXPECT_EQ(reportedTo, std::vector<UserId>{alice}) << "to the flow's own user";
    const auto& line = log.lines.back();
    EXPECT_EQ(line.message, "blocked news.example.test");
    EXPECT_EQ(line.subsystem, "com.wrenfield.app.WebFilter");
    EXPECT_EQ(line.category, "filter");
    EXPECT_EQ(line.level, LogLevel::notice);
    EXPECT_EQ(identified, 0) << "without allowOnly nobody asks which application it is";
}

TEST_F(FilterDataProviderTest, PeekedBytesDecide) {
    provider.startFilter();
    rules({{"blocked", {"example.test"}}, {"allowOnly", {"docs.test"}}, {"browsers", browsers}});
    const auto hello = [](const char* name) {
        const auto bytes = test::ClientHello{.name = name}.bytes();
        return std::string(bytes.begin(), bytes.end());
    };
    const struct {
        const char* label;
        std::string bytes;
        Flow flow;
        DataVerdict want;
    } cases[] = {
        {"TLS blocked", hello("news.example.test"), {}, DataVerdict::drop},
        {"TLS other", hello("other.test"), {}, DataVerdict::allow},
        {"HTTP blocked", "GET / HTTP/1.1\r\nHost: Example.test:80\r\n\r\n", {}, DataVerdict::drop},
        {"HTTP browser outside allowOnly", "GET / HTTP/1.1\r\nHost: news.test\r\n\r\n", {.app = firefox},
         DataVerdict::drop},
        {"HTTP browser inside allowOnly", "GET / HTTP/1.1\r\nHost: docs.test\r\n\r\n", {.app = firefox},
         DataVerdict::allow},
        {"neither", "SSH-2.0-OpenSSH_9.2\r\n", {}, DataVerdict::allow},
        {"nothing", "", {}, DataVerdict::allow},
        // A found name is judged as it is, even an address literal.
        {"literal in Host", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", {.app = firefox}, DataVerdict::drop},
    };
    for (const auto& c : cases) EXPECT_EQ(data(c.flow, c.bytes), c.want) << c.label;
    EXPECT_EQ(reported, (std::vector<std::string>{"news.example.test", "example.test"}));
}

TEST_F(FilterDataProviderTest, RulesFollowEachUsersConfiguration) {
    rules({{"blocked", {"example.test"}}}, alice);
    provider.startFilter();
    EXPECT_EQ(log.messages().back(), "rules: 1 blocked, allowOnly -1");
    EXPECT_EQ(verdict({.host = "example.test"}), NewFlowVerdict::drop);

    rules({{"blocked", {"a.test", "b.test"}}, {"allowOnly", {"c.test"}}}, bob);
    EXPECT_EQ(log.messages().back(), "rules: 2 blocked, allowOnly 1");
    EXPECT_EQ(verdict({.host = "example.test", .user = bob}), NewFlowVerdict::allow);
    EXPECT_EQ(verdict({.host = "a.test"}), NewFlowVerdict::allow) << "bob's rules never touch alice";

    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}, false));
    EXPECT_EQ(log.messages().back(), "rules: 0 blocked, allowOnly -1");
    EXPECT_EQ(verdict({.host = "example.test"}), NewFlowVerdict::allow) << "disabled: no rules";

    rules({{"blocked", {"example.test"}}}, alice);
    source.write(alice, std::nullopt);
    EXPECT_EQ(verdict({.host = "example.test"}), NewFlowVerdict::allow) << "removed: no rules";

    rules({{"blocked", {"example.test"}}}, alice);
    source.writeText(alice, R"({"enabled": true, "providerConfiguration": {"vendorConfiguration": {"blocked": ["e)");
    EXPECT_EQ(verdict({.host = "example.test"}), NewFlowVerdict::allow) << "malformed: no rules";
    EXPECT_EQ(log.messages().back(), "rules: 0 blocked, allowOnly -1");
}

// Only users whose rules can block something have their flows queued: an
// inactive user's every connection would pass through the filter for nothing
// and be dropped above that user's rate into the queue.
TEST_F(FilterDataProviderTest, UsersWithRulesAreThoseWhoseRulesCanBlock) {
    provider.startFilter();
    const struct {
        const char* label;
        std::optional<Json> saved;
        bool judged;
    } cases[] = {
        {"a blocked host", savedFilterConfiguration({{"blocked", {"example.test"}}}), true},
        {"an allow-only list, even an empty one", savedFilterConfiguration({{"allowOnly", Json::array()}}), true},
        {"browsers and exempt hosts only",
         savedFilterConfiguration({{"browsers", browsers}, {"exempt", {"norvane.invalid"}}}), false},
        {"an empty blocked list", savedFilterConfiguration({{"blocked", Json::array()}}), false},
        {"disabled", savedFilterConfiguration({{"blocked", {"example.test"}}}, false), false},
        {"no configuration", std::nullopt, false},
    };
    std::set<UserId> want;
    UserId user = 2000;
    for (const auto& c : cases) {
        source.write(user, c.saved);
        EXPECT_EQ(provider.hasRules(user), c.judged) << c.label;
        if (c.judged) want.insert(user);
        ++user;
    }
    EXPECT_EQ(provider.usersWithRules(), want);
}

TEST_F(FilterDataProviderTest, StopEndsTheObservationAndKeepsTheRules) {
    provider.startFilter();
    rules({{"blocked", {"example.test"}}});
    provider.stopFilter();
    EXPECT_FALSE(source.observed());
    rules({{"blocked", Json::array()}});
    EXPECT_EQ(verdict({.host = "example.test"}), NewFlowVerdict::drop);
}

TEST_F(FilterDataProviderTest, VerdictKeepsItsSnapshotWhileRulesChange) {
    provider.startFilter();
    rules({{"allowOnly", {"docs.test"}}, {"browsers", browsers}});
    // The rules change while the verdict asks for the source application.
    FilterFlow f = flow({.host = "news.test"});
    f.sourceApplication = [this] {
        rules({{"blocked", Json::array()}});
        return std::optional<std::string>(firefox);
    };
    EXPECT_EQ(provider.handleNewFlow(f), NewFlowVerdict::drop);
    EXPECT_EQ(verdict({.host = "news.test", .app = firefox}), NewFlowVerdict::allow);
}

TEST(AddressLiteralTest, FollowsInetPton) {
    const struct {
        const char* text;
        bool want;
    } cases[] = {
        {"127.0.0.1", true}, {"::1", true},       {"fe80::1", true},          {"::ffff:10.0.0.1", true},
        {"127.1", false},    {"1.2.3.4.5", false}, {"[::1]", false},          {"01.2.3.4", false},
        {"", false},         {"example.test", false}, {"fe80::1%lo", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilterDataProvider::isAddressLiteral(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace norvane
