#include "extension/HostName.h"

#include <gtest/gtest.h>

#include "tests/extension/ClientHello.h"

namespace norvane {
namespace {

using test::ClientHello;

std::optional<std::string> sni(const std::vector<std::uint8_t>& bytes) { return serverName(bytes); }

TEST(ServerNameTest, FindsTheNameWhereverItSits) {
    const struct {
        const char* label;
        ClientHello hello;
        std::optional<std::string> want;
    } cases[] = {
        {"typical", ClientHello{}, "news.example.test"},
        {"first extension", ClientHello{.extensionsBefore = 0}, "news.example.test"},
        {"last extension", ClientHello{.extensionsAfter = 0}, "news.example.test"},
        {"no session id", ClientHello{.sessionIdLength = 0}, "news.example.test"},
        {"after padding", ClientHello{.paddingBytes = 400}, "news.example.test"},
        {"browser-sized, two segments", ClientHello{.paddingBytes = 1500}, "news.example.test"},
        {"empty name", ClientHello{.name = ""}, ""},
        {"no server name", ClientHello{.withServerName = false}, std::nullopt},
        {"byte above 127", ClientHello{.name = "ex\xc3\xa4mple.test"}, std::nullopt},
        {"name kept as written", ClientHello{.name = "Mail.Example.COM"}, "Mail.Example.COM"},
    };
    for (const auto& c : cases) EXPECT_EQ(sni(c.hello.bytes()), c.want) << c.label;
}

TEST(ServerNameTest, TruncatedHelloGivesTheWholeNameOrNothing) {
    const auto hello = ClientHello{}.bytes();
    std::size_t firstWhole = hello.size() + 1;
    for (std::size_t n = 0; n <= hello.size(); ++n) {
        const auto name = sni(test::prefix(hello, n));
        EXPECT_TRUE(!name || *name == "news.example.test") << n;
        if (name && firstWhole > hello.size()) firstWhole = n;
        if (n >= firstWhole) {
            EXPECT_TRUE(name) << "the name stays found with more bytes: " << n;
        }
    }
    EXPECT_LT(firstWhole, hello.size()) << "found before the extensions after it arrive";
}

TEST(ServerNameTest, NameBeyondThePeekIsNotFound) {
    // A ClientHello larger than the peek whose server name starts past 2048 bytes.
    const auto hello = ClientHello{.paddingBytes = 2100}.bytes();
    ASSERT_GT(hello.size(), 2048u);
    EXPECT_EQ(sni(test::prefix(hello, 2048)), std::nullopt);
    EXPECT_EQ(sni(hello), "news.example.test");
}

TEST(ServerNameTest, HeaderChecksAndLimits) {
    auto hello = ClientHello{}.bytes();
    auto notHandshake = hello;
    notHandshake[0] = 23;
    auto notClientHello = hello;
    notClientHello[5] = 2;
    auto hugeSessionId = hello;
    hugeSessionId[43] = 255;
    EXPECT_EQ(sni(test::prefix(hello, 43)), std::nullopt);
    EXPECT_EQ(sni(notHandshake), std::nullopt);
    EXPECT_EQ(sni(notClientHello), std::nullopt);
    EXPECT_EQ(sni(hugeSessionId), std::nullopt);
    EXPECT_EQ(sni(std::vector<std::uint8_t>(44, 0xff)), std::nullopt);
}

TEST(ServerNameTest, LengthFieldsNeverLeadOutsideTheBytes) {
    // Every 16-bit field set to its extremes: the walk stays in bounds (ASan).
    const auto hello = ClientHello{}.bytes();
    for (std::size_t at = 0; at + 1 < hello.size(); ++at) {
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xff}}) {
            auto bent = hello;
            bent[at] = value;
            bent[at + 1] = value;
            const auto name = sni(bent);
            if (name) {
                EXPECT_LE(name->size(), bent.size()) << at;
            }
        }
    }
}

std::optional<std::string> host(std::string_view text) { return hostHeader(byteSpan(text)); }

TEST(HostHeaderTest, ValueOfTheFirstHostLine) {
    const struct {
        const char* request;
        std::optional<std::string> want;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: Example.COM:443\r\n\r\n", "Example.COM"},
        {"GET / HTTP/1.1\r\nHOST:example.com\r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nhost: \t  example.com \t \r\n\r\n", "example.com"},
        {"GET / HTTP/1.1\r\nHost: :80\r\n\r\n", "80"},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "["},
        {"GET / HTTP/1.1\r\nHost: a.test\r\nHost: b.test\r\n\r\n", "a.test"},
        {"GET / HTTP/1.1\r\nHost: a.test", "a.test"},  // the peek may end inside the line
        {"GET / HTTP/1.1\r\nX-Host: a.test\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\n\r\nhost: body.test\r\n", "body.test"},
        {"host: first.test\r\n", "first.test"},
        // Bare line feeds do not end lines: the Host header is inside one long line.
        {"GET / HTTP/1.1\nHost: example.com\n\n", std::nullopt},
        {"Host: example.com\nX: y\r\n", "example.com\nX"},
        // Line breaks are not trimmed, only horizontal space.
        {"Host:\vexample.com\r\n", "\vexample.com"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(host(c.request), c.want) << c.request;
}

TEST(HostHeaderTest, AnyByteAbove127InTheFirst2048GivesNothing) {
    const std::string request = "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n";
    EXPECT_EQ(host(request + "caf\xc3\xa9"), std::nullopt);
    std::string late = request + std::string(2048, 'x');
    late += "\xc3\xa9";
    EXPECT_EQ(host(late), "example.com") << "bytes past the first 2048 are not read";
    EXPECT_EQ(host(std::string(2046, 'x') + "\r\nHost: late.test\r\n"), std::nullopt);
}

TEST(HostHeaderTest, TlsBytesHaveNoHostLine) {
    const auto hello = ClientHello{}.bytes();
    for (const std::size_t n : {std::size_t{0}, std::size_t{100}, hello.size()})
        EXPECT_EQ(hostHeader(test::prefix(hello, n)), std::nullopt) << n;
}

}  // namespace
}  // namespace norvane
