#pragma once
// Percent-encoded text (RFC 3986) as URLs carry it, shared by the scheme
// handler and the web view that hands it request paths.
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// Percent-decodes a text; nothing when an escape is invalid or the result is
// not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace norvane
