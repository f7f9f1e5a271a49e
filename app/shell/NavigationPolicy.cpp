#include "app/shell/NavigationPolicy.h"

#include "app/shell/UrlParts.h"

namespace norvane {

NavigationPolicy::Verdict NavigationPolicy::decide(const NavigationAction& action) const {
    // The page never gets a second window: what the user asked for opens
    // outside, like any other link.
    if (action.newWindow) return action.userGesture ? Verdict::openOutside : Verdict::refuse;
    // An empty frame or one the page wrote itself has the page's own origin.
    if (isAppPage(action.url) || action.url == "about:blank" || action.url == "about:srcdoc") return Verdict::show;
    return action.userGesture ? Verdict::openOutside : Verdict::refuse;
}

bool NavigationPolicy::isAppPage(std::string_view url) const {
    const auto origin = originOf(url);
    return origin && *origin == appOrigin;
}

}  // namespace norvane
