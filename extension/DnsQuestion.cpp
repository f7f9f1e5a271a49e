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

// Reads the name at `at`; on success `at` is the position after it (after
// its first pointer, when it has one). False for anything malformed.
bool readName(std::span<const std::uint8_t> b, std::int64_t& at, std::string& name) {
    const auto n = static_cast<std::int64_t>(b.size());
    std::int64_t position = at;
    std::int64_t after = -1;  // where the question goes on, once a pointer was followed
    std::int64_t wireLength = 0;
    name.clear();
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
        if (!name.empty()) name.push_back('.');
        for (std::int64_t i = 1; i <= length; ++i) {
            std::uint8_t c = b[static_cast<std::size_t>(position + i)];
            if (!plainLabelByte(c)) return false;
            if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
            name.push_back(static_cast<char>(c));
        }
        position += 1 + length;
    }
    at = after >= 0 ? after : position + 1;
    return true;
}

void appendQuestions(std::span<const std::uint8_t> b, std::vector<DnsQuestion>& questions) {
    const auto n = static_cast<std::int64_t>(b.size());
    if (n < headerSize) return;
    if (b[2] & 0x80) return;  // a response, not a query
    const std::int64_t count = u16(b, 4);
    std::int64_t at = headerSize;
    for (std::int64_t i = 0; i < count && questions.size() < maxDnsQuestions; ++i) {
        DnsQuestion question;
        if (!readName(b, at, question.name)) return;
        if (at + 4 > n) return;
        question.type = static_cast<std::uint16_t>(u16(b, at));
        at += 4;
        questions.push_back(std::move(question));
    }
}

}  // namespace

std::vector<DnsQuestion> dnsQuestions(std::span<const std::uint8_t> message) {
    std::vector<DnsQuestion> questions;
    appendQuestions(message, questions);
    return questions;
}

std::vector<DnsQuestion> dnsQuestionsOverTcp(std::span<const std::uint8_t> stream) {
    std::vector<DnsQuestion> questions;
    const auto n = static_cast<std::int64_t>(stream.size());
    std::int64_t at = 0;
    while (at + 2 <= n && questions.size() < maxDnsQuestions) {
        const std::int64_t length = u16(stream, at);
        const std::int64_t start = at + 2;
        const std::int64_t end = std::min(start + length, n);
        appendQuestions(stream.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
                        questions);
        at = start + length;
    }
    return questions;
}

}  // namespace norvane
