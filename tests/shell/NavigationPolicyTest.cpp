#include "app/shell/NavigationPolicy.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using Verdict = NavigationPolicy::Verdict;

TEST(NavigationPolicyTest, OnlyTheApplicationsOwnPagesShowAndOnlyTheUserSendsOthersOutside) {
    const NavigationPolicy policy("capacitor://localhost");
    const struct {
        const char* url;
        bool userGesture;
        bool newWindow;
        Verdict want;
    } cases[] = {
        {"capacitor://localhost/", false, false, Verdict::show},
        {"capacitor://localhost/habits/today?x=1#top", false, false, Verdict::show},
        {"capacitor://localhost", true, false, Verdict::show},
        {"CAPACITOR://LOCALHOST/index.html", false, false, Verdict::show},
        {"about:blank", false, false, Verdict::show},
        {"about:srcdoc", false, false, Verdict::show},
        // Other origins of the same scheme are not the application's.
        {"capacitor://localhost:8080/", false, false, Verdict::refuse},
        {"capacitor://evil/", false, false, Verdict::refuse},
        {"capacitor://user@localhost/", false, false, Verdict::refuse},
        {"capacitor://localhost.evil.net/", false, false, Verdict::refuse},
        {"capacitor:localhost/", false, false, Verdict::refuse},
        // Remote pages: a script, a frame, a redirect or a dropped link never
        // loads one; the user's click sends it to the browser.
        {"https://example.org/", false, false, Verdict::refuse},
        {"http://127.0.0.1:8000/page.html", false, false, Verdict::refuse},
        {"https://example.org/", true, false, Verdict::openOutside},
        {"mailto:someone@example.org", true, false, Verdict::openOutside},
        {"file:///etc/passwd", false, false, Verdict::refuse},
        {"data:text/html,<script>1</script>", false, false, Verdict::refuse},
        {"blob:capacitor://localhost/1234", false, false, Verdict::refuse},
        // What the user's click on the page's own <a download> leads to is
        // saved as a file: a blob of the application's origin or a data:
        // address. A blob of another origin is not the page's own.
        {"blob:capacitor://localhost/1234", true, false, Verdict::download},
        {"BLOB:capacitor://localhost/1234", true, false, Verdict::download},
        {"data:application/json,%7B%7D", true, false, Verdict::download},
        {"DATA:text/csv;base64,YQ==", true, false, Verdict::download},
        {"blob:capacitor://evil/1234", true, false, Verdict::openOutside},
        {"blob:capacitor://localhost.evil/1234", true, false, Verdict::openOutside},
        {"blob:capacitor://localhost", true, false, Verdict::openOutside},
        {"blob:https://example.org/1234", true, false, Verdict::openOutside},
        {"data:application/json,%7B%7D", true, true, Verdict::openOutside},
        {"about:config", false, false, Verdict::refuse},
        {"", false, false, Verdict::refuse},
        // New windows are never made: the user's request leaves the
        // application, even for one of its own pages; a script's is dropped.
        {"https://example.org/help", true, true, Verdict::openOutside},
        {"capacitor://localhost/other.html", true, true, Verdict::openOutside},
        {"https://example.org/popup", false, true, Verdict::refuse},
        {"capacitor://localhost/", false, true, Verdict::refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.decide({c.url, c.userGesture, c.newWindow}), c.want)
            << c.url << (c.userGesture ? " (user)" : "") << (c.newWindow ? " (new window)" : "");
}

}  // namespace
}  // namespace norvane
