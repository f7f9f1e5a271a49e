#include "app/shell/NavigationPolicy.h"

#include <cctype>

#include "app/shell/UrlParts.h"

namespace norvane {

NavigationPolicy::Verdict NavigationPolicy::decide(const NavigationAction& action) const {
    // The page never gets a second window: what the user asked for opens
    // outside, like any other link.
    if (action.newWindow) return action.userGesture ? Verdict::openOutside : Verdict::refuse;
    // An empty frame or one the page wrote itself has the page's own origin.
    if (isAppPage(action.url) || action.url == "about:blank" || action.url == "about:srcdoc") return Verdict::show;
    // Only the application's own pages are in the view, so a blob of its
    // origin or a data: address that the user's click leads to is the
    // page's own data (its <a download>): saved as a file, never shown in
    // place of the page. Without a click (a script, a dropped link) it is
    // refused like any other page; a blob of another origin is never ours.
    if (isOwnData(action.url)) return action.userGesture ? Verdict::download : Verdict::refuse;
    return action.userGesture ? Verdict::openOutside : Verdict::refuse;
}

bool NavigationPolicy::isOwnData(std::string_view url) const {
    const auto lower = [](std::string_view text, std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    if (lower(url, "data:")) return true;
    if (!lower(url, "blob:")) return false;
    const auto inner = url.substr(5);
    return inner.size() > appOrigin.size() && inner.substr(0, appOrigin.size()) == appOrigin &&
           inner[appOrigin.size()] == '/';
}

bool NavigationPolicy::isAppPage(std::string_view url) const {
    const auto origin = originOf(url);
    return origin && *origin == appOrigin;
}

}  // namespace norvane
