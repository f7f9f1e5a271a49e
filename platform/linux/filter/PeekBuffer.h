#pragma once
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/FilterFlow.h"

namespace norvane {

// The first outbound bytes of a TCP flow, put together from its segments by
// sequence number, up to peekOutboundBytes. Judging the first segment alone is
// not enough: a browser's ClientHello is 1.7-2 KB and often spans two segments
// with the server name in the second, so the peek waits for the whole first
// TLS record or HTTP header block (within the limit) before it is complete.
class PeekBuffer {
public:
    // `firstSequence` is the sequence number of the stream's first byte (the
    // SYN's plus one).
    explicit PeekBuffer(std::uint32_t firstSequence) : first(firstSequence) {}

    // Copies the part of the payload that falls inside the window; parts before
    // the start (retransmissions) or beyond the limit are ignored.
    void add(std::uint32_t sequence, std::span<const std::uint8_t> payload);

    // The bytes from the start of the stream up to the first gap.
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data.data(), contiguous}; }

    // Enough to judge: the window is full, the first TLS record is whole, an
    // HTTP-like header block has ended, or the bytes are neither TLS nor text.
    [[nodiscard]] bool complete() const;

private:
    std::uint32_t first;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(peekOutboundBytes);
    std::bitset<peekOutboundBytes> filled;
    std::size_t contiguous = 0;
};

}  // namespace norvane
