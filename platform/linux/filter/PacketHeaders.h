#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace norvane {

// The parts of an outbound IPv4 or IPv6 packet that the filter needs: which
// flow it belongs to and, for TCP, where its payload sits in the stream.
struct PacketHeaders {
    // A flow as the kernel's connection tracking sees it, from this host's side.
    struct Tuple {
        int family = 0;  // AF_INET or AF_INET6
        int protocol = 0;  // 6 TCP, 17 UDP
        std::array<std::uint8_t, 16> localAddress{};
        std::array<std::uint8_t, 16> remoteAddress{};
        std::uint16_t localPort = 0;
        std::uint16_t remotePort = 0;
        bool operator==(const Tuple&) const = default;
    };

    Tuple tuple;
    bool syn = false;
    bool ack = false;
    bool fin = false;
    bool rst = false;
    std::uint32_t sequence = 0;  // TCP only
    std::span<const std::uint8_t> payload;

    // Nothing for anything that is not a whole, unfragmented TCP or UDP packet
    // (other protocols, later fragments, truncated or inconsistent headers).
    // The payload refers into `packet`.
    static std::optional<PacketHeaders> parse(std::span<const std::uint8_t> packet);

    // The remote address as text (inet_ntop), the flow's only name.
    [[nodiscard]] std::string remoteAddressText() const;
};

// SipHash-1-3 of a flow under a key: with a secret key (withRandomKey) nobody
// outside can pick flows that collide in a table.
struct TupleHash {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    static TupleHash withRandomKey();
    std::size_t operator()(const PacketHeaders::Tuple& t) const;
};

}  // namespace norvane
