#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane {

// A web address taken apart: scheme, host, path and query items. Only what the
// browser guard reads from a tab's address and writes into the blocked page's.
struct WebAddress {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // absent for an item without "="
    };

    std::string scheme;
    std::optional<std::string> host;  // as written (not lower-cased); absent without an authority
    std::string path;                 // percent-decoded
    std::vector<QueryItem> queryItems;  // percent-decoded, in order

    // Nothing when the text is not an absolute address: no scheme, white space
    // or control characters, a host with characters no host name holds or
    // escapes that are not UTF-8, a bad percent escape.
    static std::optional<WebAddress> parse(std::string_view text);
};

// Percent-encodes everything but the unreserved characters (letters, digits,
// "-", ".", "_", "~"), so a value can never add query items of its own.
std::string percentEncodeQueryValue(std::string_view text);

}  // namespace norvane
