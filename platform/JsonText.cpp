#include "platform/JsonText.h"

#include <algorithm>

namespace norvane {
namespace {

// A "/" in compact JSON can only stand inside a string (no escape sequence
// contains one), so escaping every slash keeps the text valid JSON.
std::string escapeSlashes(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

// The deepest nesting of arrays and objects in JSON text, counted outside
// strings; stops counting once past `limit`.
int nestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`; nothing when there is none.
std::optional<unsigned> unicodeEscape(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JavaScript strings may hold half of a surrogate pair (an emoji cut in two),
// which the page's JSON carries as a lone "\uD83D" escape and the parser
// refuses. Each lone half becomes U+FFFD, as text decoders do, so the rest of
// the call survives. Nothing when the text has none (the common case: no copy).
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> out;
    size_t copied = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\') continue;
        const auto unit = unicodeEscape(text, i);
        if (!unit) {
            ++i;  // the escaped character
            continue;
        }
        if (isHighSurrogate(*unit)) {
            if (const auto next = unicodeEscape(text, i + 6); next && isLowSurrogate(*next)) {
                i += 11;  // a whole pair
                continue;
            }
        } else if (!isLowSurrogate(*unit)) {
            i += 5;
            continue;
        }
        if (!out) out.emplace();
        out->append(text.substr(copied, i - copied)).append("\\ufffd");
        copied = i + 6;
        i += 5;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

}  // namespace

std::optional<Json> parseMessage(std::string_view text) {
    if (nestingDepth(text, maxMessageDepth) > maxMessageDepth) return std::nullopt;
    const auto repaired = withLoneSurrogatesReplaced(text);
    auto value = Json::parse(repaired ? std::string_view(*repaired) : text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> compactJson(const Json& value) {
    try {
        return escapeSlashes(value.dump());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::string compactJsonLossy(const Json& value) {
    return escapeSlashes(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string jsonStringLiteral(std::string_view text) { return compactJsonLossy(Json(std::string(text))); }

}  // namespace norvane
