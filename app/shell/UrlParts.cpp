/*
 * Scans the text of an absolute URL once for its scheme and authority, lower-cases both and can
 * join them again, so that two origins can be compared as plain strings.
 */
#include "app/shell/UrlParts.h"

#include <algorithm>

namespace norvane {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

}  // namespace

std::optional<UrlParts> splitUrl(std::string_view url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return std::nullopt;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return std::nullopt;
    for (const char c : url.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    UrlParts parts{lowered(url.substr(0, colon)), std::nullopt};
    const auto rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        const auto authority = rest.substr(2);
        parts.authority = lowered(authority.substr(0, authority.find_first_of("/?#")));
    }
    return parts;
}

std::optional<std::string> originOf(std::string_view url) {
    const auto parts = splitUrl(url);
    if (!parts || !parts->authority) return std::nullopt;
    return parts->scheme + "://" + *parts->authority;
}

}  // namespace norvane
