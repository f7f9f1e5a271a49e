#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// The leading parts of an absolute URL that decide where it leads.
struct UrlParts {
    std::string scheme;                    // lower case, without the ':'
    std::optional<std::string> authority;  // after "//", up to the path; lower case; nothing without "//"
};

// Splits an absolute URL ("scheme:..."); nothing when it has no valid scheme
// or holds spaces or control characters, which no address a page or the user
// can mean holds once the web view has normalised it.
std::optional<UrlParts> splitUrl(std::string_view url);

// "scheme://authority", the origin of a URL with an authority; nothing for
// other URLs.
std::optional<std::string> originOf(std::string_view url);

}  // namespace norvane
