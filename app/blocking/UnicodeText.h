#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norvane::unicode {

// Text operations the picker needs, over UTF-8 with the Unicode character
// classes (independent of the process's locale).

// Whether the bytes are valid UTF-8 (shortest forms, no surrogates).
bool isUtf8(std::string_view text);
// The code points of UTF-8 text; nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> decode(std::string_view text);
std::string encode(std::u32string_view text);

std::u32string lowercased(std::u32string_view text);
bool isLetterOrNumber(char32_t c);
bool isWhiteSpaceOrNewline(char32_t c);

// Case-insensitive comparisons, as people read names.
bool containsIgnoringCase(std::string_view text, std::string_view part);
bool lessIgnoringCase(std::string_view a, std::string_view b);

}  // namespace norvane::unicode
