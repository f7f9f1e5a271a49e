#include "app/shell/LinkOpener.h"

#include "app/shell/UrlParts.h"

namespace norvane {

LinkOpener::LinkOpener(DefaultHandler handler, LogSink& sink)
    : handler(std::move(handler)), log(sink, "com.wrenfield.app", "shell") {}

std::optional<std::string> LinkOpener::open(const std::string& url) const {
    auto error = refusal(url);
    if (!error) error = handler ? handler(url) : std::optional<std::string>("no default handler");
    if (error) log.error("open " + url + ": " + *error);
    return error;
}

std::optional<std::string> LinkOpener::refusal(const std::string& url) {
    const auto parts = splitUrl(url);
    const std::string refused = "Norvane opens only http, https and mailto addresses outside the application";
    if (!parts) return refused + " (not an address)";
    if (parts->scheme == "mailto") return std::nullopt;
    if (parts->scheme != "http" && parts->scheme != "https") return refused;
    if (!parts->authority || parts->authority->empty()) return "A web address needs a host";
    return std::nullopt;
}

}  // namespace norvane
