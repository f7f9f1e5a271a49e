/*
 * Builds packets with PacketSpec, passes them to PacketHeaders::parse and checks what comes back.
 * One test reads the fields of an IPv4 TCP packet and an IPv6 UDP packet; the other patches single
 * bytes of good packets, or cuts one short, and expects no result. The patched offsets rest on the
 * layout PacketSpec::bytes() writes: a 20-byte IPv4 or 40-byte IPv6 header, then the transport
 * header.
 */
#include "platform/linux/filter/PacketHeaders.h"

#include <gtest/gtest.h>

#include "tests/filter/Packets.h"

namespace norvane {
namespace {

using test::PacketSpec;

TEST(PacketHeadersTest, ReadsTheFlowAndPayloadOfTcpAndUdp) {
    const std::vector<std::uint8_t> hello = {22, 3, 1, 0, 5};
    // The parsed headers point into the packet: it must outlive them.
    const auto tcpBytes = PacketSpec{.localPort = 51000, .sequence = 77, .payload = hello}.bytes();
    const auto tcp = PacketHeaders::parse(tcpBytes);
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->tuple.protocol, 6);
    EXPECT_EQ(tcp->tuple.localPort, 51000);
    EXPECT_EQ(tcp->tuple.remotePort, 443);
    EXPECT_EQ(tcp->sequence, 77u);
    EXPECT_TRUE(tcp->ack);
    EXPECT_FALSE(tcp->syn);
    EXPECT_EQ(std::vector<std::uint8_t>(tcp->payload.begin(), tcp->payload.end()), hello);
    EXPECT_EQ(tcp->remoteAddressText(), "127.0.0.1");

    const auto udpBytes =
        PacketSpec{.ipv6 = true, .protocol = 17, .local = "::1", .remote = "fe80::2", .remotePort = 53}.bytes();
    const auto udp = PacketHeaders::parse(udpBytes);
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->tuple.family, AF_INET6);
    EXPECT_EQ(udp->tuple.protocol, 17);
    EXPECT_EQ(udp->tuple.remotePort, 53);
    EXPECT_EQ(udp->remoteAddressText(), "fe80::2");
    EXPECT_TRUE(udp->payload.empty());
}

TEST(PacketHeadersTest, AnythingElseIsNotRead) {
    const auto good = PacketSpec{.payload = {1, 2, 3}}.bytes();
    auto fragment = good;
    fragment[6] = 0x20;  // more fragments follow
    auto icmp = PacketSpec{}.bytes();
    // Byte 9 of an IPv4 header is the protocol; 1 is ICMP, which has no ports to read.
    icmp[9] = 1;
    auto badOffset = good;
    // The high nibble counts 32-bit words: 0xf claims 15 * 4 = 60 bytes where only 23 follow the
    // IP header.
    badOffset[20 + 12] = 0xf0;  // TCP header longer than the packet
    auto ipv6Fragment = PacketSpec{.ipv6 = true, .local = "::1", .remote = "::1"}.bytes();
    // Byte 6 of an IPv6 header names what follows it; 44 is a fragment header.
    ipv6Fragment[6] = 44;
    for (const auto& bytes : {fragment, icmp, badOffset, ipv6Fragment}) EXPECT_FALSE(PacketHeaders::parse(bytes));
    // Every truncation of a good packet is refused or read within bounds (ASan).
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(PacketHeaders::parse(cut)) << n;
    }
}

}  // namespace
}  // namespace norvane
