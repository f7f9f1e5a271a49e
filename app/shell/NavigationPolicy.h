#pragma once
#include <string>
#include <string_view>

#include "platform/WebView.h"

namespace norvane {

// Which pages the main view shows: the application's own, served from its
// bundle under its own origin, and nothing else, because every page in the
// view could call every plugin. A link the user follows elsewhere goes to the
// default browser; a navigation nobody asked for (a page's script, a frame, a
// link dropped on the window) is refused. What the page itself hands over
// as a file (an <a download> of a blob it made, or of a data: address) is
// saved as a download.
class NavigationPolicy {
public:
    enum class Verdict { show, openOutside, refuse, download };

    // `appOrigin` is "scheme://host" of the application's pages.
    explicit NavigationPolicy(std::string appOrigin) : appOrigin(std::move(appOrigin)) {}

    [[nodiscard]] Verdict decide(const NavigationAction& action) const;
    // Whether `url` is a page of the application's origin (exactly: another
    // port or a user name makes another origin).
    [[nodiscard]] bool isAppPage(std::string_view url) const;
    // A blob: address of the application's origin, or a data: address.
    [[nodiscard]] bool isOwnData(std::string_view url) const;

private:
    std::string appOrigin;
};

}  // namespace norvane
