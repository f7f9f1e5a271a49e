#include "app/blocking/WebAddress.h"

#include "app/blocking/UnicodeText.h"
#include "platform/PercentEncoding.h"

namespace norvane {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Browsers hand back addresses with characters such as quotes or backslashes
// left literal in the path or query; only white space and control characters
// make a text something other than an address.
bool isAddressChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
}

// Characters a host name may hold literally: unreserved, sub-delimiters, "%"
// escapes, and non-ASCII bytes of an internationalised name.
bool isHostChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || isUnreserved(c)) return true;
    static constexpr std::string_view allowed = "!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    for (char c : text)
        if (!isAddressChar(c)) return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    WebAddress address;
    address.scheme = std::string(text.substr(0, colon));
    for (char c : address.scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;

    auto rest = text.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    bool hasQuery = false;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        hasQuery = true;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            if (close + 1 < authority.size() && authority[close + 1] != ':') return std::nullopt;
        } else {
            if (const auto port = authority.find(':'); port != std::string_view::npos) {
                host = authority.substr(0, port);
                for (char c : authority.substr(port + 1))
                    if (!isDigit(c)) return std::nullopt;  // a port is digits only
            }
            for (char c : host)
                if (!isHostChar(c)) return std::nullopt;
        }
        // A host is text: its escapes must decode to UTF-8, or it could never be
        // stored as a site.
        const auto decoded = percentDecodeBytes(host);
        if (!decoded || !unicode::isUtf8(*decoded)) return std::nullopt;
        if (!decoded->empty()) address.host = *decoded;
    }
    const auto path = percentDecodeBytes(rest);
    if (!path) return std::nullopt;
    address.path = *path;

    if (hasQuery && !query.empty()) {
        size_t start = 0;
        while (start <= query.size()) {
            const auto end = std::min(query.find('&', start), query.size());
            const auto item = query.substr(start, end - start);
            const auto equals = item.find('=');
            const auto name = percentDecodeBytes(item.substr(0, equals));
            if (!name) return std::nullopt;
            WebAddress::QueryItem parsed{*name, std::nullopt};
            if (equals != std::string_view::npos) {
                const auto value = percentDecodeBytes(item.substr(equals + 1));
                if (!value) return std::nullopt;
                parsed.value = *value;
            }
            address.queryItems.push_back(std::move(parsed));
            start = end + 1;
        }
    }
    return address;
}

std::string percentEncodeQueryValue(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c)) {
            out += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace norvane
