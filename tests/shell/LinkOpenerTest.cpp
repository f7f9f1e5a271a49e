#include "app/shell/LinkOpener.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace {

TEST(LinkOpenerTest, OnlyWebAndMailAddressesReachTheDefaultHandler) {
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/help", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/", true},
        {"mailto:someone@example.org?subject=Hi", true},
        {"MAILTO:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"FILE:///home/u/.ssh/id_rsa", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"capacitor://localhost/", false},
        {"x-scheme-handler-of-some-app:run?cmd=1", false},
        {"ftp://example.org/", false},
        {"smb://server/share", false},
        {"https:example.org", false},    // no host
        {"https:///path", false},
        {"//example.org/", false},       // no scheme
        {"example.org", false},
        {" https://example.org", false},
        {"https://example.org/\nfile:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        CaptureLog log;
        std::vector<std::string> handed;
        const LinkOpener opener([&](const std::string& url) -> std::optional<std::string> {
            handed.push_back(url);
            return std::nullopt;
        }, log);
        const auto error = opener.open(c.url);
        EXPECT_EQ(!error, c.opens) << c.url;
        EXPECT_EQ(handed.size(), c.opens ? 1u : 0u) << c.url;
        if (error) {
            EXPECT_FALSE(error->empty());
            ASSERT_EQ(log.lines.size(), 1u) << c.url;
            EXPECT_EQ(log.lines[0].level, LogLevel::error);
            EXPECT_EQ(log.lines[0].category, "shell");
        }
    }
}

TEST(LinkOpenerTest, TheHandlersFailureIsTheError) {
    CaptureLog log;
    const LinkOpener opener([](const std::string&) { return std::optional<std::string>("no application for mailto"); },
                            log);
    EXPECT_EQ(opener.open("mailto:a@example.org"), "no application for mailto");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"open mailto:a@example.org: no application for mailto"});
    EXPECT_EQ(LinkOpener::refusal("file:///etc/passwd"),
              "Norvane opens only http, https and mailto addresses outside the application");
}

}  // namespace
}  // namespace norvane
