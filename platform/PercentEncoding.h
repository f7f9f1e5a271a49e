#pragma once
// Percent-encoded text (RFC 3986) as URLs carry it, shared by the scheme
// handler, the web view that hands it request paths, and the blocker's
// reading of web addresses.
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// Percent-decodes a text; nothing when an escape is invalid or the result is
// not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);
// Percent-decodes a text into bytes, whatever they are; nothing when an
// escape is invalid (a "%" not followed by two hex digits).
std::optional<std::string> percentDecodeBytes(std::string_view text);

}  // namespace norvane
