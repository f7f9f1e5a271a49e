#include "platform/linux/filter/PeekBuffer.h"

#include <algorithm>
#include <string_view>

namespace norvane {
namespace {

constexpr std::uint8_t tlsHandshakeRecord = 22;
constexpr std::size_t tlsRecordHeader = 5;

}  // namespace

void PeekBuffer::add(std::uint32_t sequence, std::span<const std::uint8_t> payload) {
    // Offsets are taken modulo 2^32 as TCP does; a segment that starts before
    // the stream start shows up as a huge offset and keeps only its tail.
    const std::uint32_t offset = sequence - first;
    std::size_t skip = 0;
    std::size_t at = offset;
    if (offset > 0x80000000u) {
        const std::uint32_t before = first - sequence;
        if (before >= payload.size()) return;
        skip = before;
        at = 0;
    }
    if (at >= data.size()) return;
    const std::size_t count = std::min(payload.size() - skip, data.size() - at);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(skip), count, data.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = at; i < at + count; ++i) filled.set(i);
    while (contiguous < data.size() && filled.test(contiguous)) ++contiguous;
}

bool PeekBuffer::complete() const {
    const auto b = bytes();
    if (b.size() >= data.size()) return true;
    if (b.empty()) return false;
    if (b[0] == tlsHandshakeRecord) {
        if (b.size() < tlsRecordHeader) return false;
        const std::size_t record = std::size_t{b[3]} << 8 | b[4];
        return b.size() >= tlsRecordHeader + record;
    }
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const bool looksLikeText = std::all_of(b.begin(), b.end(), [](std::uint8_t c) {
        return (c >= 0x20 && c < 0x7f) || c == '\r' || c == '\n' || c == '\t';
    });
    // Text that has not finished its header block may still be a request
    // whose Host line is on its way.
    if (looksLikeText) return text.find("\r\n\r\n") != std::string_view::npos;
    return true;
}

}  // namespace norvane
