#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/Log.h"

namespace norvane {

// Hands addresses from the page to the desktop's default handler: web pages
// (http, https) and mail (mailto) only. Any other scheme could have the
// desktop open a local file or start whatever program claims the scheme.
class LinkOpener {
public:
    // The desktop's default handler: nothing when it took the address, else
    // why it could not.
    using DefaultHandler = std::function<std::optional<std::string>(const std::string& url)>;

    LinkOpener(DefaultHandler handler, LogSink& log);

    // Nothing when the address was handed over; otherwise the error for the
    // page, also logged.
    std::optional<std::string> open(const std::string& url) const;
    // Nothing when `url` may leave the application; otherwise why not.
    [[nodiscard]] static std::optional<std::string> refusal(const std::string& url);

private:
    DefaultHandler handler;
    Logger log;
};

}  // namespace norvane
