#include "extension/DnsQuestion.h"

#include <algorithm>

namespace norvane {
namespace {

// Header: id (16), flags (16, QR is the top bit), question count (16), then
// three more counts; the questions follow at byte 12. Each question: a name
// (labels, ending with a zero length or a pointer), type (16), class (16).
constexpr std::int64_t headerSize = 12;
constexpr std::int64_t maxNameWireLength = 255;
constexpr std::uint8_t pointerBits = 0xc0;

std::int64_t u16(std::span<const std::uint8_t> b, std::int64_t at) {
    return (std::int64_t{b[static_cast<std::size_t>(at)]} << 8) | b[static_cast<std::size_t>(at) + 1];
}

bool plainLabelByte(std::uint8_t c) { return c > 32 && c < 127 && c != '.'; }

// A name as read: the text in a buffer of the longest a name can be.
struct NameBuffer {
    char text[maxNameWireLength];
    std::size_t size = 0;
    [[nodiscard]] std::string_view view() const { return {text, size}; }
};

// Reads the name at `at`; on success `at` is the position after it (after
// its first pointer, when it has one). False for anything malformed.
bool readName(std::span<const std::uint8_t> b, std::int64_t& at, NameBuffer& name) {
    const auto n = static_cast<std::int64_t>(b.size());
    std::int64_t position = at;
    std::int64_t after = -1;  // where the question goes on, once a pointer was followed
    std::int64_t wireLength = 0;
    name.size = 0;
    for (;;) {
        if (position >= n) return false;
        const std::int64_t length = b[static_cast<std::size_t>(position)];
        if ((length & pointerBits) == pointerBits) {
            if (position + 1 >= n) return false;
            const std::int64_t target = u16(b, position) & 0x3fff;
            // Strictly backwards, and never into the header: every jump
            // shortens the way, so the walk ends.
            if (target >= position || target < headerSize) return false;
            if (after < 0) after = position + 2;
            position = target;
            continue;
        }
        if (length & pointerBits) return false;  // extended or reserved label types
        wireLength += length + 1;
        if (wireLength > maxNameWireLength) return false;
        if (length == 0) break;
        if (position + 1 + length > n) return false;
        // The dots and labels so far take fewer bytes than their wire form.
        if (name.size != 0) name.text[name.size++] = '.';
        for (std::int64_t i = 1; i <= length; ++i) {
            std::uint8_t c = b[static_cast<std::size_t>(position + i)];
            if (!plainLabelByte(c)) return false;
            if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
            name.text[name.size++] = static_cast<char>(c);
        }
        position += 1 + length;
    }
    at = after >= 0 ? after : position + 1;
    return true;
}

// Calls visit(name, type) for each question of one message, in order, while
// it answers false; `budget` counts the questions read across messages.
template <typename Visit>
bool visitQuestions(std::span<const std::uint8_t> b, std::size_t& budget, Visit&& visit) {
    const auto n = static_cast<std::int64_t>(b.size());
    if (n < headerSize) return false;
    if (b[2] & 0x80) return false;  // a response, not a query
    const std::int64_t count = u16(b, 4);
    std::int64_t at = headerSize;
    NameBuffer name;
    for (std::int64_t i = 0; i < count && budget > 0; ++i) {
        if (!readName(b, at, name)) return false;
        if (at + 4 > n) return false;
        --budget;
        if (visit(name.view(), static_cast<std::uint16_t>(u16(b, at)))) return true;
        at += 4;
    }
    return false;
}

template <typename Visit>
bool visitStream(std::span<const std::uint8_t> stream, Visit&& visit) {
    std::size_t budget = maxDnsQuestions;
    const auto n = static_cast<std::int64_t>(stream.size());
    std::int64_t at = 0;
    while (at + 2 <= n && budget > 0) {
        const std::int64_t length = u16(stream, at);
        const std::int64_t start = at + 2;
        const std::int64_t end = std::min(start + length, n);
        if (visitQuestions(stream.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
                           budget, visit))
            return true;
        at = start + length;
    }
    return false;
}

std::vector<DnsQuestion> collect(std::span<const std::uint8_t> bytes, bool overTcp) {
    std::vector<DnsQuestion> questions;
    const auto keep = [&](std::string_view name, std::uint16_t type) {
        questions.push_back({std::string(name), type});
        return false;
    };
    if (overTcp) {
        visitStream(bytes, keep);
    } else {
        std::size_t budget = maxDnsQuestions;
        visitQuestions(bytes, budget, keep);
    }
    return questions;
}

}  // namespace

std::vector<DnsQuestion> dnsQuestions(std::span<const std::uint8_t> message) { return collect(message, false); }

std::vector<DnsQuestion> dnsQuestionsOverTcp(std::span<const std::uint8_t> stream) { return collect(stream, true); }

bool anyDnsQuestion(std::span<const std::uint8_t> bytes, bool overTcp, std::uint16_t type,
                    const std::function<bool(std::string_view)>& matches) {
    const auto test = [&](std::string_view name, std::uint16_t asked) { return asked == type && matches(name); };
    if (overTcp) return visitStream(bytes, test);
    std::size_t budget = maxDnsQuestions;
    return visitQuestions(bytes, budget, test);
}

}  // namespace norvane
