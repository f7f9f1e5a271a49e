// Any segments of a stream, in any order, overlapping, before its start or
// past the window: the peek buffer holds exactly what a plain model of the
// stream says, and never writes outside its window.
//
// Input: 4 bytes first sequence number, then segments of
// [4 bytes sequence][2 bytes length][length bytes], big-endian.
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/linux/filter/PeekBuffer.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t first = be32(data);
    norvane::PeekBuffer peek(first);
    std::array<std::optional<std::uint8_t>, norvane::peekOutboundBytes> model{};
    std::size_t at = 4;
    while (at + 6 <= size) {
        const std::uint32_t sequence = be32(data + at);
        const std::size_t length = std::min<std::size_t>(std::size_t{data[at + 4]} << 8 | data[at + 5], size - at - 6);
        // An exact-size heap copy of the segment, so any over-read is caught.
        const std::vector<std::uint8_t> payload(data + at + 6, data + at + 6 + length);
        at += 6 + length;
        peek.add(sequence, payload);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            const std::uint32_t position = sequence + static_cast<std::uint32_t>(i) - first;
            if (position < model.size()) model[position] = payload[i];
        }
        const auto bytes = peek.bytes();
        std::size_t contiguous = 0;
        while (contiguous < model.size() && model[contiguous]) ++contiguous;
        if (bytes.size() != contiguous) std::abort();
        for (std::size_t i = 0; i < contiguous; ++i)
            if (bytes[i] != *model[i]) std::abort();
        if (contiguous == model.size() && !peek.complete()) std::abort();
    }
    return 0;
}
