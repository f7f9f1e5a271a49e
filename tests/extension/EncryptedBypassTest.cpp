// What a browser's own defaults would use to slip past the host rules: the
// HTTPS records that carry a site's Encrypted Client Hello keys, DNS over
// HTTPS or TLS to a public resolver, and Encrypted Client Hello itself.
#include <gtest/gtest.h>

#include <algorithm>

#include "extension/FilterDataProvider.h"
#include "extension/HostName.h"
#include "tests/extension/ClientHello.h"
#include "tests/extension/DnsQuery.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"

namespace norvane {
namespace {

constexpr UserId alice = 1000;
constexpr UserId bob = 1001;
const char* const chromium = "org.chromium.Chromium";
const char* const editor = "org.gnome.TextEditor";
const Json browsers = {"org.chromium.Chromium", "org.mozilla.firefox"};

using test::ClientHello;
using test::DnsQuery;
using Bytes = std::vector<std::uint8_t>;

struct Flow {
    int protocol = 17;
    std::string port = "53";
    std::optional<std::string> app = chromium;
    UserId user = alice;
    std::string host = "10.0.0.53";
};

class EncryptedBypassTest : public ::testing::Test {
protected:
    EncryptedBypassTest() {
        provider.reportBlocked = [this](UserId, const std::string& host) { reported.push_back(host); };
        provider.startFilter();
        rules({{"blocked", {"blocked.test"}}, {"browsers", browsers}, {"exempt", {"norvane.invalid"}}});
    }

    void rules(Json dictionary, UserId user = alice) { source.write(user, savedFilterConfiguration(std::move(dictionary))); }

    FilterFlow flow(const Flow& f) {
        FilterFlow out;
        out.isSocketFlow = true;
        out.socketProtocol = f.protocol;
        out.remotePort = f.port;
        out.remoteHostname = f.host;
        out.user = f.user;
        out.sourceApplication = [this, app = f.app] {
            ++identified;
            return app;
        };
        return out;
    }
    NewFlowVerdict verdict(const Flow& f) { return provider.handleNewFlow(flow(f)); }
    DataVerdict data(const Flow& f, const Bytes& bytes) { return provider.handleOutboundData(flow(f), bytes); }
    // The whole verdict of a flow carrying these first bytes.
    bool refused(const Flow& f, const Bytes& bytes) {
        const auto first = verdict(f);
        if (first != NewFlowVerdict::peek) return first == NewFlowVerdict::drop;
        return data(f, bytes) == DataVerdict::drop;
    }
    [[nodiscard]] std::size_t logged(const std::string& part) const {
        const auto messages = log.messages();
        return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(part) != std::string::npos;
        }));
    }

    CaptureLog log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    std::vector<std::string> reported;
    int identified = 0;
};

TEST_F(EncryptedBypassTest, HttpsRecordQueriesOfBlockedNamesAreRefused) {
    const Flow tcp{.protocol = 6};
    const struct {
        const char* label;
        Flow flow;
        Bytes bytes;
        bool refused;
    } cases[] = {
        {"HTTPS record of a blocked host", {}, DnsQuery{.name = "blocked.test"}.bytes(), true},
        {"of its subdomain, any case", {}, DnsQuery{.name = "WWW.Blocked.Test"}.bytes(), true},
        {"of a service prefix", {}, DnsQuery{.name = "_8443._https.blocked.test"}.bytes(), true},
        {"from any application", {.app = editor}, DnsQuery{.name = "blocked.test"}.bytes(), true},
        {"A record of a blocked host", {}, DnsQuery{.name = "blocked.test", .type = 1}.bytes(), false},
        {"AAAA record of a blocked host", {}, DnsQuery{.name = "blocked.test", .type = 28}.bytes(), false},
        {"SVCB record of a blocked host", {}, DnsQuery{.name = "blocked.test", .type = 64}.bytes(), false},
        {"HTTPS record of an allowed host", {}, DnsQuery{.name = "allowed.test"}.bytes(), false},
        {"of a longer name", {}, DnsQuery{.name = "notblocked.test"}.bytes(), false},
        {"of an exempt host", {}, DnsQuery{.name = "blocked.norvane.invalid"}.bytes(), false},
        {"a reply", {}, DnsQuery{.name = "blocked.test", .response = true}.bytes(), false},
        {"not DNS", {}, ClientHello{.name = "blocked.test"}.bytes(), false},
        {"another user's query", {.user = bob}, DnsQuery{.name = "blocked.test"}.bytes(), false},
        {"UDP to another port", {.port = "5353"}, DnsQuery{.name = "blocked.test"}.bytes(), false},
        {"over TCP", tcp, DnsQuery{.name = "blocked.test"}.overTcp(), true},
        {"over TCP, A record", tcp, DnsQuery{.name = "blocked.test", .type = 1}.overTcp(), false},
        {"over TCP, allowed host", tcp, DnsQuery{.name = "allowed.test"}.overTcp(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.flow, c.bytes), c.refused) << c.label;
    EXPECT_TRUE(reported.empty()) << "the site is reported when its connection is blocked, not its records";
    EXPECT_EQ(identified, 0) << "a query is judged by its question alone";
}

TEST_F(EncryptedBypassTest, DnsIsLeftAloneWithoutBlockedHosts) {
    rules({{"allowOnly", {"docs.test"}}, {"browsers", browsers}});
    EXPECT_EQ(verdict({}), NewFlowVerdict::allow);
    rules({{"browsers", browsers}});
    EXPECT_EQ(verdict({}), NewFlowVerdict::allow);
}

TEST_F(EncryptedBypassTest, KnownEncryptedDnsEndpointsAreRefusedForBrowsers) {
    const auto hello = [](const char* name) { return ClientHello{.name = name}.bytes(); };
    const struct {
        const char* label;
        Flow flow;
        Bytes bytes;
        bool refused;
    } cases[] = {
        {"browser to a public resolver", {.protocol = 6, .port = "443"}, hello("dns.google"), true},
        {"browser to its subdomain", {.protocol = 6, .port = "443"}, hello("Mozilla.Cloudflare-DNS.com"), true},
        {"unknown application", {.protocol = 6, .port = "443", .app = std::nullopt}, hello("dns.quad9.net"), true},
        {"another application", {.protocol = 6, .port = "443", .app = editor}, hello("dns.google"), false},
        {"browser to a look-alike", {.protocol = 6, .port = "443"}, hello("mydns.google"), false},
        {"browser to an ordinary site", {.protocol = 6, .port = "443"}, hello("news.test"), false},
        {"browser DNS over TLS", {.protocol = 6, .port = "853"}, hello("resolver.example"), true},
        {"browser DNS over QUIC", {.protocol = 17, .port = "853"}, {}, true},
        {"another application's DNS over TLS", {.protocol = 6, .port = "853", .app = editor},
         hello("resolver.example"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(refused(c.flow, c.bytes), c.refused) << c.label;
    EXPECT_EQ(logged("encrypted DNS refused dns.google"), 1U) << "once per host";
    EXPECT_EQ(logged("by another application passes unseen"), 1U);
    EXPECT_TRUE(reported.empty());
}

TEST_F(EncryptedBypassTest, EncryptedDnsIsLeftAloneWithoutRules) {
    rules({{"browsers", browsers}});
    EXPECT_EQ(verdict({.protocol = 6, .port = "853"}), NewFlowVerdict::allow);
    EXPECT_EQ(identified, 0);
}

TEST_F(EncryptedBypassTest, EncryptedClientHellosAreCountedAndLoggedOncePerOuterName) {
    const Flow tls{.protocol = 6, .port = "443"};
    const auto withEch = [](const char* outer) { return ClientHello{.name = outer, .encryptedClientHello = true}.bytes(); };
    EXPECT_EQ(verdict(tls), NewFlowVerdict::peek);
    EXPECT_EQ(data(tls, withEch("cdn.example")), DataVerdict::allow) << "the outer name is shared: not dropped";
    EXPECT_EQ(data(tls, withEch("cdn.example")), DataVerdict::allow);
    EXPECT_EQ(data(tls, withEch("other-cdn.example")), DataVerdict::allow);
    EXPECT_EQ(provider.encryptedClientHellos(), 3U);
    EXPECT_EQ(logged("encrypted client hello (outer name cdn.example)"), 1U);
    EXPECT_EQ(logged("encrypted client hello (outer name other-cdn.example)"), 1U);

    EXPECT_EQ(data(tls, withEch("blocked.test")), DataVerdict::drop) << "a blocked outer name is still blocked";
    EXPECT_EQ(data({.protocol = 6, .port = "443", .app = editor}, withEch("cdn.example")), DataVerdict::allow);
    EXPECT_EQ(data(tls, ClientHello{.name = "cdn.example"}.bytes()), DataVerdict::allow);
    EXPECT_EQ(provider.encryptedClientHellos(), 4U) << "another application's, or without the extension: not counted";

    rules({{"browsers", browsers}});
    EXPECT_EQ(data(tls, withEch("cdn.example")), DataVerdict::allow);
    EXPECT_EQ(provider.encryptedClientHellos(), 4U) << "not counted while no rule is active";
}

TEST(EncryptedClientHello, Detector) {
    const struct {
        const char* label;
        Bytes bytes;
        bool want;
    } cases[] = {
        {"after the server name", ClientHello{.encryptedClientHello = true}.bytes(), true},
        {"first of all", ClientHello{.encryptedClientHello = true, .encryptedClientHelloFirst = true}.bytes(), true},
        {"empty payload", ClientHello{.encryptedClientHello = true, .encryptedClientHelloBytes = 0}.bytes(), true},
        {"no server name",
         ClientHello{.withServerName = false, .encryptedClientHello = true, .encryptedClientHelloFirst = true}.bytes(),
         true},
        {"absent", ClientHello{}.bytes(), false},
        {"cut before the extension",
         test::prefix(ClientHello{.extensionsAfter = 0, .encryptedClientHello = true}.bytes(),
                      ClientHello{.extensionsAfter = 0, .encryptedClientHello = true}.bytes().size() - 190),
         false},
        {"not a handshake", Bytes(300, 0x17), false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        const Bytes exact = c.bytes;
        EXPECT_EQ(hasEncryptedClientHello(exact), c.want) << c.label;
    }
}

TEST(EncryptedClientHello, EveryPrefixIsReadWithinItsBytes) {
    const Bytes whole = ClientHello{.encryptedClientHello = true}.bytes();
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        const bool found = hasEncryptedClientHello(test::prefix(whole, n));
        // Found exactly once its type and length are within the bytes.
        EXPECT_EQ(found, n >= whole.size() - 4 * 2 - 8 - 186) << n;
    }
}

}  // namespace
}  // namespace norvane
