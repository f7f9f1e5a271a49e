#pragma once
// JSON text as the page expects it from native code: compact, and with "/"
// written as "\/" the way the system's serialiser writes it.
#include <optional>
#include <string>
#include <string_view>
#include "platform/Json.h"

namespace norvane {

// How deeply a message from the page may nest. Deeper values are refused
// before they are built: copying or writing a value recurses once per level.
// Generous enough for menus a thousand levels deep (two JSON levels each).
inline constexpr int maxMessageDepth = 4096;

// A value posted by the page, from its JSON text; nothing for text that is not
// JSON or nests deeper than maxMessageDepth. A lone UTF-16 surrogate escape
// (half an emoji) in a string is read as U+FFFD.
std::optional<Json> parseMessage(std::string_view text);

// Compact JSON of a value; nothing when it cannot be encoded (text that is not
// valid UTF-8).
std::optional<std::string> compactJson(const Json& value);

// Compact JSON of a value, with invalid UTF-8 replaced by U+FFFD.
std::string compactJsonLossy(const Json& value);

// A text as a JSON string literal, quotes included. Invalid UTF-8 is replaced
// by U+FFFD so the result is always a valid literal.
std::string jsonStringLiteral(std::string_view text);

}  // namespace norvane
