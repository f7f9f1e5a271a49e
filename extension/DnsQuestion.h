#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The question section of DNS queries, read from a flow's outbound bytes so
// the filter can tell which record types of which names a client asks for.
// Total, like the host-name parsers: every read is preceded by a bounds test
// against the bytes given, positions are wide signed integers, and anything
// not recognised (a reply, a cut-off header, a malformed name) yields no
// question rather than an error.
struct DnsQuestion {
    std::string name;  // labels joined with ".", lower-cased, no final dot; "" for the root
    std::uint16_t type = 0;
};

// The record type whose answers carry a site's Encrypted Client Hello keys.
inline constexpr std::uint16_t dnsTypeHttps = 65;
// At most this many questions are read from one message (queries carry one).
inline constexpr std::size_t maxDnsQuestions = 16;

// The questions of one DNS query message (a UDP datagram's payload). A name
// may use compression pointers, each pointing strictly before itself, with
// the whole name at most 255 bytes as on the wire; a name breaking either
// rule, a label type other than plain or pointer, a label holding a byte
// outside printable ASCII or a ".", or a question cut off by the end of the
// bytes ends the reading: the questions before it are the answer. A message
// that is a response (QR set) has no questions here.
std::vector<DnsQuestion> dnsQuestions(std::span<const std::uint8_t> message);

// The questions of the DNS messages at the start of a TCP stream, each
// message preceded by its 16-bit length. A message cut off by the end of the
// bytes is read as far as it goes. At most maxDnsQuestions in all.
std::vector<DnsQuestion> dnsQuestionsOverTcp(std::span<const std::uint8_t> stream);

// Whether some question of the bytes (one message, or a TCP stream's start)
// asks for records of `type` of a name that `matches` (given the name as
// above). Reads as the two above do, without copying a name.
bool anyDnsQuestion(std::span<const std::uint8_t> bytes, bool overTcp, std::uint16_t type,
                    const std::function<bool(std::string_view)>& matches);

}  // namespace norvane
