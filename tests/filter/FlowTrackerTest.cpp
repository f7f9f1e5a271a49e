#include "platform/linux/filter/FlowTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "extension/FilterDataProvider.h"
#include "tests/extension/ClientHello.h"
#include "tests/extension/DnsQuery.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"
#include "tests/filter/Packets.h"

namespace norvane {
namespace {

using test::PacketSpec;
using Verdict = FlowTracker::Verdict;
constexpr UserId alice = 1000;
constexpr UserId bob = 1001;
const char* const firefox = "org.mozilla.firefox";

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PeekBufferTest, PutsSegmentsTogetherUntilTheFirstRecordIsWhole) {
    const auto hello = test::ClientHello{.paddingBytes = 1500}.bytes();  // ~1.8 KB, name near the end
    ASSERT_GT(hello.size(), 1448u);
    const std::span<const std::uint8_t> all(hello);
    PeekBuffer peek(5000);
    peek.add(5000 + 1448, all.subspan(1448));  // second segment first
    EXPECT_FALSE(peek.complete());
    EXPECT_TRUE(peek.bytes().empty());
    peek.add(5000, all.first(1448));
    EXPECT_TRUE(peek.complete());
    EXPECT_EQ(peek.bytes().size(), hello.size());
    peek.add(5000, all.first(100));  // a retransmission changes nothing
    EXPECT_EQ(peek.bytes().size(), hello.size());
}

TEST(PeekBufferTest, CompletenessByKindOfBytes) {
    const auto hello = test::ClientHello{}.bytes();
    const std::string record(hello.begin(), hello.end());
    const struct {
        const char* label;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"request still in its headers", "GET / HTTP/1.1\r\nHost: a.test\r\n", false},
        {"request headers ended", "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n", true},
        {"TLS record header only", std::string("\x16\x03\x01\x00\x10", 5), false},
        {"all of the TLS record but its last byte", record.substr(0, record.size() - 1), false},
        {"the whole TLS record", record, true},
        {"binary protocol", std::string("\x00\x01\xff", 3), true},
        {"nothing yet", "", false},
    };
    for (const auto& c : cases) {
        PeekBuffer peek(0);
        peek.add(0, text(c.bytes));
        EXPECT_EQ(peek.complete(), c.complete) << c.label;
    }
    PeekBuffer full(0xfffffff0u);  // sequence numbers wrap around
    full.add(0xfffffff0u, std::vector<std::uint8_t>(3000, 'a'));
    EXPECT_TRUE(full.complete());
    EXPECT_EQ(full.bytes().size(), peekOutboundBytes);
}

// Lookups the test answers when it chooses.
class FakeNamer final : public FlowNamer {
public:
    struct Request {
        UserId user;
        std::uint64_t ticket;
        PacketHeaders::Tuple flow;
    };
    void request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) override {
        requests.push_back({user, ticket, flow});
    }
    [[nodiscard]] std::size_t count(UserId user) const {
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const Request& r) { return r.user == user; }));
    }
    std::vector<Request> requests;  // not yet answered
};

class FlowTrackerTest : public ::testing::Test {
protected:
    FlowTrackerTest() {
        provider.reportBlocked = [this](UserId, const std::string& host) { reported.push_back(host); };
        provider.startFilter();
    }

    // Each packet gets a tag of its own, lastTag.
    Verdict send(const PacketSpec& spec, std::optional<UserId> user = alice) {
        const auto bytes = spec.bytes();
        const auto packet = PacketHeaders::parse(bytes);
        EXPECT_TRUE(packet);
        now += std::chrono::milliseconds(1);
        return tracker.judgePacket(*packet, user, now, ++lastTag);
    }

    // Answers the waiting lookups of `user` (everyone's when none) with
    // `name`; the verdicts of the packets that were held, by tag.
    std::map<FlowTracker::Tag, Verdict> answer(std::optional<std::string> name,
                                               std::optional<UserId> user = std::nullopt) {
        std::vector<FakeNamer::Request> answering;
        std::erase_if(namer.requests, [&](const FakeNamer::Request& r) {
            if (user && r.user != *user) return false;
            answering.push_back(r);
            return true;
        });
        for (const auto& r : answering) tracker.named(r.flow, r.ticket, name, now);
        std::map<FlowTracker::Tag, Verdict> verdicts;
        for (const auto& released : tracker.takeReleased()) verdicts[released.tag] = released.verdict;
        return verdicts;
    }

    CaptureLog log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    FakeNamer namer;
    FlowTracker tracker{provider, namer, [this](UserId user) { return provider.hasRules(user); }};
    std::vector<std::string> reported;
    FlowTracker::SteadyTime now{};
    FlowTracker::Tag lastTag = 0;
};

TEST_F(FlowTrackerTest, ClientHelloAcrossTwoSegmentsIsJudgedWhole) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    const auto hello = test::ClientHello{.name = "news.example.test", .paddingBytes = 1500}.bytes();
    const std::span<const std::uint8_t> all(hello);
    EXPECT_EQ(send({.sequence = 99, .syn = true, .ack = false}), Verdict::pass) << "address only: peeked";
    EXPECT_EQ(send({.sequence = 100}), Verdict::pass);
    // The first segment does not hold the name; judging it alone would let it through.
    EXPECT_EQ(send({.sequence = 100, .payload = {all.begin(), all.begin() + 1448}}), Verdict::pass);
    EXPECT_EQ(send({.sequence = 100 + 1448, .payload = {all.begin() + 1448, all.end()}}), Verdict::drop);
    EXPECT_EQ(reported, std::vector<std::string>{"news.example.test"});
    EXPECT_EQ(send({.sequence = 100 + static_cast<std::uint32_t>(hello.size()), .fin = true}), Verdict::drop)
        << "packets in flight keep the verdict";
    EXPECT_TRUE(namer.requests.empty()) << "without allowOnly or QUIC nobody asks whose the flow is";
}

TEST_F(FlowTrackerTest, VerdictsPerFlowAndOwner) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}},
                                                  {"browsers", {"org.mozilla.firefox"}}}));
    const auto request = text("GET / HTTP/1.1\r\nHost: other.test\r\n\r\n");
    EXPECT_EQ(send({.localPort = 1, .sequence = 9, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.localPort = 1, .sequence = 10, .payload = request}), Verdict::allow);
    EXPECT_TRUE(namer.requests.empty());
    EXPECT_EQ(send({.protocol = 17, .localPort = 4}), Verdict::hold) << "QUIC waits for its application's name";
    const auto held = lastTag;
    EXPECT_EQ(send({.protocol = 17, .localPort = 4}), Verdict::hold) << "and so does the rest of the flow";
    EXPECT_EQ(answer(firefox), (std::map<FlowTracker::Tag, Verdict>{{held, Verdict::drop}, {lastTag, Verdict::drop}}))
        << "browser QUIC";
    EXPECT_EQ(send({.protocol = 17, .localPort = 4}), Verdict::drop) << "decided: packets in flight keep it";
    EXPECT_EQ(send({.protocol = 17, .localPort = 5, .remotePort = 5353}), Verdict::allow) << "not QUIC: not asked";
    // DNS: each datagram is judged by its question, and nothing is kept.
    const auto lookup = test::DnsQuery{.name = "example.test", .type = 1}.bytes();
    const auto httpsRecords = test::DnsQuery{.name = "www.example.test"}.bytes();
    const std::size_t kept = tracker.size();
    EXPECT_EQ(send({.protocol = 17, .localPort = 5, .remotePort = 53, .payload = lookup}), Verdict::pass);
    EXPECT_EQ(send({.protocol = 17, .localPort = 5, .remotePort = 53, .payload = lookup}), Verdict::pass)
        << "the next query of the same socket is judged again";
    EXPECT_EQ(tracker.size(), kept);
    EXPECT_EQ(send({.protocol = 17, .localPort = 5, .remotePort = 53, .payload = httpsRecords}), Verdict::drop)
        << "the HTTPS records of a blocked host";
    EXPECT_TRUE(namer.requests.empty());
}

TEST_F(FlowTrackerTest, FlowsOfUsersWithoutRulesAreLeftAlone) {
    // Bob's configuration names browsers but no rule; nobody knows whose the last flows are.
    source.write(bob, savedFilterConfiguration({{"browsers", {firefox}}}));
    const auto request = text("GET / HTTP/1.1\r\nHost: example.test\r\n\r\n");
    const struct {
        const char* label;
        PacketSpec packet;
        std::optional<UserId> user;
    } cases[] = {
        {"connection", {.sequence = 9, .syn = true, .ack = false}, bob},
        {"its request", {.sequence = 10, .payload = request}, bob},
        {"QUIC", {.protocol = 17}, bob},
        {"a user without any configuration", {.localPort = 2, .syn = true, .ack = false}, 1002},
        {"owner unknown", {.localPort = 3, .syn = true, .ack = false}, std::nullopt},
        {"owner unknown, QUIC", {.protocol = 17, .localPort = 3}, std::nullopt},
    };
    // Not even allowed: an allow would be written into the connection's mark.
    for (const auto& c : cases) EXPECT_EQ(send(c.packet, c.user), Verdict::pass) << c.label;
    EXPECT_EQ(tracker.size(), 0u);
    EXPECT_TRUE(namer.requests.empty());
    // Once bob has a rule, his next packet is judged.
    source.write(bob, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    EXPECT_EQ(send({.sequence = 10, .payload = request}, bob), Verdict::drop);
}

TEST_F(FlowTrackerTest, AFloodOfFlowsToNameHoldsUpOnlyItsOwnUser) {
    const Json rules = {{"blocked", {"example.test"}}, {"browsers", {firefox}}};
    source.write(alice, savedFilterConfiguration(rules));
    source.write(bob, savedFilterConfiguration(rules));
    // Alice opens QUIC flows from every port; none of her lookups is answered.
    std::size_t held = 0, dropped = 0;
    for (std::uint16_t port = 1; port < 20000; ++port) {
        const Verdict v = send({.protocol = 17, .localPort = port});
        held += v == Verdict::hold;
        dropped += v == Verdict::drop;
    }
    EXPECT_EQ(held, FlowTracker::maxNamingPerUser);
    EXPECT_EQ(namer.count(alice), FlowTracker::maxNamingPerUser) << "her lookups are bounded";
    EXPECT_EQ(dropped, 19999 - held) << "the rest cannot be named: QUIC of an unknown application";

    // Bob's flows are named and decided at once, with alice's lookups all still waiting.
    EXPECT_EQ(send({.protocol = 17, .local = "127.0.0.2"}, bob), Verdict::hold);
    EXPECT_EQ(namer.count(bob), 1u);
    EXPECT_EQ(answer("org.gnome.TextEditor", bob), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::allow}}));
    EXPECT_EQ(send({.protocol = 17, .local = "127.0.0.2", .localPort = 2}, bob), Verdict::hold);
    EXPECT_EQ(answer(firefox, bob), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::drop}}));
    EXPECT_EQ(send({.local = "127.0.0.2", .localPort = 3, .syn = true, .ack = false}, bob), Verdict::pass)
        << "TCP is peeked without a lookup";

    // Her answers come: her waiting flows are decided and she may ask again.
    EXPECT_EQ(answer("org.gnome.TextEditor", alice).size(), FlowTracker::maxNamingPerUser);
    EXPECT_EQ(send({.protocol = 17, .localPort = 30000}), Verdict::hold);
}

TEST_F(FlowTrackerTest, AFlowWhoseApplicationCannotBeToldLosesOnlyItsQuic) {
    source.write(alice, savedFilterConfiguration({{"allowOnly", {"docs.test"}}, {"browsers", {firefox}}}));
    EXPECT_EQ(send({.protocol = 17, .localPort = 1}), Verdict::hold);
    EXPECT_EQ(answer(std::nullopt), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::drop}}))
        << "QUIC: it may be a browser's";
    // TCP is judged as before: an unknown application is not a browser.
    EXPECT_EQ(send({.localPort = 2, .syn = true, .ack = false}), Verdict::hold);
    EXPECT_EQ(answer(std::nullopt), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::allow}}));
    EXPECT_EQ(send({.protocol = 17, .localPort = 3, .remotePort = 53}), Verdict::allow);
    EXPECT_TRUE(namer.requests.empty());
}

TEST_F(FlowTrackerTest, WithNoLookupToSpareTcpPassesUndecidedAndAsksAgain) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}},
                                                  {"allowOnly", {"docs.test"}},
                                                  {"browsers", {firefox}}}));
    // Alice's lookups all taken by QUIC flows from new ports.
    std::uint16_t quicPort = 1000;
    const auto fillLookups = [&] {
        for (std::size_t i = 0; i < FlowTracker::maxNamingPerUser; ++i)
            ASSERT_EQ(send({.protocol = 17, .localPort = quicPort++}), Verdict::hold);
    };
    const auto toNews = text("GET / HTTP/1.1\r\nHost: news.test\r\n\r\n");
    EXPECT_EQ(send({.localPort = 100, .sequence = 99, .syn = true, .ack = false}), Verdict::pass);
    fillLookups();
    // Judged without the name the browser would be allowed for good; it passes undecided instead.
    EXPECT_EQ(send({.localPort = 100, .sequence = 100, .payload = toNews}), Verdict::pass);
    EXPECT_EQ(namer.count(alice), FlowTracker::maxNamingPerUser);
    EXPECT_EQ(answer(std::nullopt).size(), FlowTracker::maxNamingPerUser);
    EXPECT_EQ(send({.localPort = 100, .sequence = 100, .payload = toNews}), Verdict::hold) << "the retransmission asks";
    EXPECT_EQ(answer(firefox), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::drop}}));

    // The same for a new connection whose verdict needs the name at once.
    source.write(alice, savedFilterConfiguration({{"allowOnly", {"docs.test"}}, {"browsers", {firefox}}}));
    fillLookups();
    EXPECT_EQ(send({.localPort = 200, .sequence = 99, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(namer.count(alice), FlowTracker::maxNamingPerUser);
    answer(std::nullopt);
    EXPECT_EQ(send({.localPort = 200, .sequence = 99, .syn = true, .ack = false}), Verdict::hold);
    EXPECT_EQ(answer(firefox), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::pass}})) << "now peeked";
    EXPECT_EQ(send({.localPort = 200, .sequence = 100, .payload = toNews}), Verdict::drop);
}

TEST_F(FlowTrackerTest, HeldPacketsCountForThePeekThatFollowsTheName) {
    source.write(alice, savedFilterConfiguration({{"allowOnly", {"docs.test"}}, {"browsers", {firefox}}}));
    const auto toNews = text("GET / HTTP/1.1\r\nHost: news.test\r\n\r\n");
    // Fast Open: the request rides in the SYN, which waits for the name.
    EXPECT_EQ(send({.sequence = 5000, .syn = true, .ack = false, .payload = toNews}), Verdict::hold);
    EXPECT_EQ(answer(firefox), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::drop}}));
    // A plain SYN: named, then peeked as usual.
    EXPECT_EQ(send({.localPort = 2, .sequence = 99, .syn = true, .ack = false}), Verdict::hold);
    EXPECT_EQ(answer(firefox), (std::map<FlowTracker::Tag, Verdict>{{lastTag, Verdict::pass}}));
    EXPECT_EQ(send({.localPort = 2, .sequence = 100, .payload = text("GET / HTTP/1.1\r\nHost: www.docs.test\r\n\r\n")}),
              Verdict::allow);
}

TEST_F(FlowTrackerTest, PeekedBytesWaitForTheNameWhenTheyNeedIt) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}},
                                                  {"allowOnly", {"docs.test"}},
                                                  {"browsers", {firefox}}}));
    const auto toNews = text("GET / HTTP/1.1\r\nHost: news.test\r\n\r\n");
    for (const auto& [name, want] : {std::pair{std::optional<std::string>(firefox), Verdict::drop},
                                     std::pair{std::optional<std::string>("org.gnome.TextEditor"), Verdict::allow}}) {
        const std::uint16_t port = want == Verdict::drop ? 1 : 2;
        EXPECT_EQ(send({.localPort = port, .sequence = 99, .syn = true, .ack = false}), Verdict::pass)
            << "blocked hosts come first: peeked without a name";
        EXPECT_EQ(send({.localPort = port, .sequence = 100, .payload = toNews}), Verdict::hold);
        const auto request = lastTag;
        EXPECT_EQ(send({.localPort = port, .sequence = 100 + static_cast<std::uint32_t>(toNews.size()), .fin = true}),
                  Verdict::hold);
        EXPECT_EQ(answer(name), (std::map<FlowTracker::Tag, Verdict>{{request, want}, {lastTag, want}})) << *name;
    }
    EXPECT_TRUE(reported.empty()) << "allow-only drops are not reported";
}

TEST_F(FlowTrackerTest, FlowsGivenUpWhileWaitingForANameLetTheirPacketsGo) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}, {"browsers", {firefox}}}));
    EXPECT_EQ(send({.protocol = 17, .localPort = 1}), Verdict::hold);
    const auto stale = namer.requests.front();
    const auto first = lastTag;
    now += FlowTracker::peekTimeout + std::chrono::seconds(1);
    EXPECT_EQ(send({.protocol = 17, .localPort = 2}), Verdict::hold) << "the sweep runs first";
    const auto swept = tracker.takeReleased();
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].tag, first);
    EXPECT_EQ(swept[0].verdict, Verdict::pass);
    // A late answer for the forgotten flow changes nothing.
    tracker.named(stale.flow, stale.ticket, firefox, now);
    EXPECT_TRUE(tracker.takeReleased().empty());
    EXPECT_EQ(tracker.size(), 1u);
    // Stopping lets what is still held through.
    const auto all = tracker.releaseAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].tag, lastTag);
    EXPECT_EQ(all[0].verdict, Verdict::pass);
}

TEST_F(FlowTrackerTest, AConnectionEndingBeforeItsFirstBytesAreWholeIsJudgedOnWhatCame) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    EXPECT_EQ(send({.sequence = 0, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.sequence = 1, .payload = text("GET / HTTP/1.1\r\nHost: example.test\r\n")}), Verdict::pass);
    EXPECT_EQ(send({.sequence = 40, .fin = true}), Verdict::drop);
    EXPECT_EQ(send({.localPort = 7, .sequence = 0, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.localPort = 7, .sequence = 1, .fin = true}), Verdict::allow) << "no bytes: allowed";
}

TEST_F(FlowTrackerTest, ANewConnectionOnTheSamePortsIsJudgedAfresh) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    EXPECT_EQ(send({.syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.sequence = 1001, .payload = text("GET / HTTP/1.1\r\nHost: example.test\r\n\r\n")}),
              Verdict::drop);
    EXPECT_EQ(send({.sequence = 1, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.sequence = 2, .payload = text("GET / HTTP/1.1\r\nHost: other.test\r\n\r\n")}), Verdict::allow);
}

TEST_F(FlowTrackerTest, OnlyFlowsWaitingForTheirBytesAreKeptAndIdleOnesForgotten) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    send({.localPort = 1, .syn = true, .ack = false});
    send({.protocol = 17, .localPort = 2});
    send({.localPort = 3, .syn = true, .ack = false}, bob);
    EXPECT_EQ(tracker.size(), 1u) << "UDP and flows without rules are decided at once and not kept";
    now += FlowTracker::peekTimeout + std::chrono::seconds(1);
    send({.protocol = 17, .localPort = 3});
    EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(FlowTrackerTest, AnotherUsersFloodNeitherFillsTheTableNorTurnsIntoAnAllow) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    // Bob, without rules, sends datagrams and connections from many ports.
    for (std::uint16_t port = 1; port < 60000; ++port) {
        ASSERT_EQ(send({.protocol = 17, .localPort = port}, bob), Verdict::pass);
        ASSERT_EQ(send({.localPort = port, .syn = true, .ack = false}, bob), Verdict::pass);
    }
    EXPECT_EQ(tracker.size(), 0u);
    // Alice fills her own share with connections that never send a byte...
    for (std::uint16_t port = 1; port <= FlowTracker::maxFlowsPerUser; ++port)
        ASSERT_EQ(send({.localPort = port, .syn = true, .ack = false}), Verdict::pass);
    // ...and her next one is let through undecided, never allowed for good:
    const std::uint16_t late = 60001;
    EXPECT_EQ(send({.localPort = late, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.localPort = late, .sequence = 1001, .payload = text("GET / HTTP/1.1\r\nHost: example.test\r\n\r\n")}),
              Verdict::pass);
    // once there is room again, its next packet is judged.
    now += FlowTracker::peekTimeout + std::chrono::seconds(1);
    EXPECT_EQ(send({.localPort = late, .sequence = 1001, .payload = text("GET / HTTP/1.1\r\nHost: example.test\r\n\r\n")}),
              Verdict::drop);
}

TEST_F(FlowTrackerTest, DataInTheSynIsTheStreamsFirstBytes) {
    // TCP Fast Open: the ClientHello rides in the SYN, whose own sequence number counts the SYN.
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    const auto hello = test::ClientHello{.name = "news.example.test"}.bytes();
    EXPECT_EQ(send({.sequence = 5000, .syn = true, .ack = false, .payload = hello}), Verdict::drop);
    EXPECT_EQ(reported, std::vector<std::string>{"news.example.test"});
    const auto request = text("GET / HTTP/1.1\r\nHost: other.test\r\n\r\n");
    EXPECT_EQ(send({.localPort = 2, .sequence = 7000, .syn = true, .ack = false, .payload = request}), Verdict::allow);
}

}  // namespace
}  // namespace norvane
