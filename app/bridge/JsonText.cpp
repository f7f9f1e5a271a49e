#include "app/bridge/JsonText.h"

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

}  // namespace

std::optional<Json> parseMessage(std::string_view text) {
    if (nestingDepth(text, maxMessageDepth) > maxMessageDepth) return std::nullopt;
    auto value = Json::parse(text, nullptr, false);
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
