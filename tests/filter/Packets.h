/*
 * Turns a handful of fields into the raw bytes of one IP packet, so a test sets only what it cares
 * about. The transport header and payload are built first, because the IP header in front of them
 * has to state their length. Numbers go out high byte first, in network order, and the checksums
 * stay zero.
 */
#pragma once
#include <arpa/inet.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::test {

// Outbound IPv4/IPv6 packets as the queue hands them over, for tests.
struct PacketSpec {
    // Designated initialisers must follow this order, so moving a field breaks the tests that name
    // it.
    bool ipv6 = false;
    int protocol = 6;
    std::string local = "127.0.0.1";
    std::string remote = "127.0.0.1";
    std::uint16_t localPort = 40000;
    std::uint16_t remotePort = 443;
    std::uint32_t sequence = 1000;
    bool syn = false;
    bool ack = true;
    bool fin = false;
    std::vector<std::uint8_t> payload{};

    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> transport;
        auto u8 = [](std::vector<std::uint8_t>& v, unsigned x) { v.push_back(static_cast<std::uint8_t>(x)); };
        auto u16 = [&](std::vector<std::uint8_t>& v, unsigned x) { u8(v, x >> 8); u8(v, x & 0xff); };
        auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) { u16(v, x >> 16); u16(v, x & 0xffff); };
        u16(transport, localPort);
        u16(transport, remotePort);
        // Any protocol other than 6 gets the 8-byte UDP layout.
        if (protocol == 6) {
            u32(transport, sequence);
            u32(transport, 0);
            // A header of 5 words, 5 * 4 = 20 bytes: no options.
            u8(transport, 5 << 4);
            u8(transport, (fin ? 0x01 : 0) | (syn ? 0x02 : 0) | (ack ? 0x10 : 0));
            u16(transport, 65535);
            u16(transport, 0);
            u16(transport, 0);
        } else {
            u16(transport, 8 + payload.size());
            u16(transport, 0);
        }
        transport.insert(transport.end(), payload.begin(), payload.end());
        std::vector<std::uint8_t> packet;
        const int family = ipv6 ? AF_INET6 : AF_INET;
        std::uint8_t from[16] = {}, to[16] = {};
        // Both texts must be of the chosen family: the defaults are IPv4, so a spec with ipv6 set
        // has to give its own addresses.
        inet_pton(family, local.c_str(), from);
        inet_pton(family, remote.c_str(), to);
        if (!ipv6) {
            u8(packet, 0x45);
            u8(packet, 0);
            u16(packet, 20 + transport.size());
            u32(packet, 0x00004000);  // id 0, don't fragment
            u8(packet, 64);
            u8(packet, static_cast<unsigned>(protocol));
            u16(packet, 0);
            packet.insert(packet.end(), from, from + 4);
            packet.insert(packet.end(), to, to + 4);
        } else {
            u32(packet, 0x60000000);
            // IPv6 counts only what follows its 40-byte header, while the IPv4 length above
            // includes its own 20 bytes.
            u16(packet, transport.size());
            u8(packet, static_cast<unsigned>(protocol));
            u8(packet, 64);
            packet.insert(packet.end(), from, from + 16);
            packet.insert(packet.end(), to, to + 16);
        }
        packet.insert(packet.end(), transport.begin(), transport.end());
        return packet;
    }
};

}  // namespace norvane::test
