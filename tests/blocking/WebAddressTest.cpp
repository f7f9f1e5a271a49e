#include "app/blocking/WebAddress.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(WebAddressTest, TakesAddressesApart) {
    const auto address = WebAddress::parse("https://user@WWW.Example.com:8443/a%20b/c?x=1&y&z=%26&=v#frag");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->scheme, "https");
    EXPECT_EQ(address->host, "WWW.Example.com");
    EXPECT_EQ(address->path, "/a b/c");
    ASSERT_EQ(address->queryItems.size(), 4u);
    EXPECT_EQ(address->queryItems[0].value, "1");
    EXPECT_EQ(address->queryItems[1].name, "y");
    EXPECT_FALSE(address->queryItems[1].value);
    EXPECT_EQ(address->queryItems[2].value, "&");
    EXPECT_EQ(address->queryItems[3].name, "");

    EXPECT_EQ(WebAddress::parse("http://[::1]:80/")->host, "[::1]");
    EXPECT_FALSE(WebAddress::parse("mailto:a@b.c")->host);
    EXPECT_TRUE(WebAddress::parse("https://a.com")->path.empty());
    // Browsers may leave quotes and backslashes literal in a path or query.
    EXPECT_EQ(WebAddress::parse(R"(https://a.com/p\q?x="1")")->queryItems[0].value, "\"1\"");
}

TEST(WebAddressTest, RejectsWhatIsNotAnAddress) {
    for (const char* text : {"", "a.com", "://a.com", "1http://a.com", "https://a b.com/", "https://a.com/%",
                             "https://a.com/%4", "https://a.com/%zz", "https://a.com:80x/", "https://[::1/",
                             "https://a\"b.com/", "https://a%FF.com/", "ht<tp://a.com", "https://a.com/\x01"})
        EXPECT_FALSE(WebAddress::parse(text)) << text;
}

TEST(WebAddressTest, QueryValuesKeepOnlyUnreservedCharactersLiteral) {
    EXPECT_EQ(percentEncodeQueryValue("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(percentEncodeQueryValue("a&b=c d/é"), "a%26b%3Dc%20d%2F%C3%A9");
}

}  // namespace
}  // namespace norvane
