#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace norvane {

// The destination host of a flow, read from its first outbound bytes (at most
// the 2048 that a peek gathers). Both parsers are total: they never read past
// the bytes given, never throw, and answer nothing for anything they do not
// recognise (the flow is then allowed). Neither lower-cases its answer.

// The first server name of a TLS ClientHello at the very start of the bytes.
// A name that runs past the bytes is skipped like any other extension; a name
// holding a byte of 128 or above gives nothing; an empty name gives "".
std::optional<std::string> serverName(std::span<const std::uint8_t> bytes);

// Whether the TLS ClientHello at the start of the bytes carries the
// encrypted_client_hello extension (0xfe0d) within them: its server name is
// then only the outer, shared one. A browser sends the extension (real or as
// GREASE) whenever its Encrypted Client Hello is on, so this tells that the
// browser's policy does not hold, not whether this site's name was hidden.
bool hasEncryptedClientHello(std::span<const std::uint8_t> bytes);

// The value of the first CRLF-terminated line whose lower-cased form begins
// with "host:", trimmed of spaces and tabs, cut at the first ":" after
// dropping empty pieces (so a port goes). Any byte of 128 or above within the
// first 2048 bytes gives nothing.
std::optional<std::string> hostHeader(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> byteSpan(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace norvane
