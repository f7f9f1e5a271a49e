#include "platform/linux/filter/FlowTracker.h"

#include <gtest/gtest.h>

#include "extension/FilterDataProvider.h"
#include "tests/extension/ClientHello.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"
#include "tests/filter/Packets.h"

namespace norvane {
namespace {

using test::PacketSpec;
using Verdict = FlowTracker::Verdict;
constexpr UserId alice = 1000;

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
    const struct {
        const char* label;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"request still in its headers", "GET / HTTP/1.1\r\nHost: a.test\r\n", false},
        {"request headers ended", "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n", true},
        {"TLS record header only", std::string("\x16\x03\x01\x00\x10", 5), false},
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

class FlowTrackerTest : public ::testing::Test {
protected:
    FlowTrackerTest() {
        provider.reportBlocked = [this](UserId, const std::string& host) { reported.push_back(host); };
        provider.startFilter();
    }

    Verdict send(const PacketSpec& spec, std::optional<UserId> user = alice) {
        const auto bytes = spec.bytes();
        const auto packet = PacketHeaders::parse(bytes);
        EXPECT_TRUE(packet);
        now += std::chrono::milliseconds(1);
        return tracker.judgePacket(*packet, user, now);
    }

    CaptureLog log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    int identified = 0;
    std::optional<std::string> application = "org.gnome.TextEditor";
    FlowTracker tracker{provider, [this](const PacketHeaders::Tuple&) {
                            ++identified;
                            return application;
                        }};
    std::vector<std::string> reported;
    FlowTracker::SteadyTime now{};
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
    EXPECT_EQ(identified, 0);
}

TEST_F(FlowTrackerTest, VerdictsPerFlowAndOwner) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}},
                                                  {"browsers", {"org.mozilla.firefox"}}}));
    const auto request = text("GET / HTTP/1.1\r\nHost: other.test\r\n\r\n");
    EXPECT_EQ(send({.localPort = 1, .sequence = 9, .syn = true, .ack = false}), Verdict::pass);
    EXPECT_EQ(send({.localPort = 1, .sequence = 10, .payload = request}), Verdict::allow);
    EXPECT_EQ(send({.localPort = 2, .syn = true, .ack = false}, 1001), Verdict::allow) << "bob has no rules";
    EXPECT_EQ(send({.localPort = 3, .syn = true, .ack = false}, std::nullopt), Verdict::allow) << "owner unknown";
    EXPECT_EQ(identified, 0);
    application = "org.mozilla.firefox";
    EXPECT_EQ(send({.protocol = 17, .localPort = 4}), Verdict::drop) << "browser QUIC";
    EXPECT_EQ(send({.protocol = 17, .localPort = 5, .remotePort = 53}), Verdict::allow);
    EXPECT_EQ(identified, 2);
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
    send({.localPort = 3, .syn = true, .ack = false}, 1001);
    EXPECT_EQ(tracker.size(), 1u) << "UDP and flows without rules are decided at once and not kept";
    now += FlowTracker::peekTimeout + std::chrono::seconds(1);
    send({.protocol = 17, .localPort = 3});
    EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(FlowTrackerTest, AnotherUsersFloodNeitherFillsTheTableNorTurnsIntoAnAllow) {
    source.write(alice, savedFilterConfiguration({{"blocked", {"example.test"}}}));
    // Bob, without rules, sends datagrams and connections from many ports.
    for (std::uint16_t port = 1; port < 60000; ++port) {
        ASSERT_EQ(send({.protocol = 17, .localPort = port}, 1001), Verdict::allow);
        ASSERT_EQ(send({.localPort = port, .syn = true, .ack = false}, 1001), Verdict::allow);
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
