#include "platform/BlockingTables.h"

#include <gtest/gtest.h>

namespace norvane::blocking {
namespace {

TEST(BlockingTablesTest, EntryCoversItselfAndSubdomainsOnly) {
    const struct {
        const char* host;
        bool want;
    } cases[] = {
        {"example.com", true},         {"mail.example.com", true}, {"a.b.example.com", true},
        {"myexample.com", false},      {"example.com.evil.net", false}, {"Example.com", false},
        {"xample.com", false},         {".example.com", true},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matchesList(c.host, {"other.org", "example.com"}), c.want) << c.host;
    EXPECT_FALSE(matchesList("example.com", {}));
}

TEST(BlockingTablesTest, BrowsersByPrefixAndExemptAppsByExactName) {
    EXPECT_TRUE(isBrowser("com.google.Chrome.beta"));
    EXPECT_TRUE(isBrowser("com.apple.SafariTechnologyPreview"));
    EXPECT_TRUE(isBrowser("org.mozilla.firefox"));
    EXPECT_FALSE(isBrowser("com.google"));
    EXPECT_FALSE(isBrowser("com.apple.safari"));
    EXPECT_TRUE(isExemptApp("com.apple.dock"));
    EXPECT_FALSE(isExemptApp("com.apple.Dock"));
    EXPECT_EQ(exemptApps().size(), 13u);
    EXPECT_EQ(browserPrefixes().size(), 12u);
    EXPECT_EQ(browserPrefixes().front(), "com.apple.Safari");
    EXPECT_EQ(browserPrefixes().back(), "org.mozilla.librewolf");
}

TEST(BlockingTablesTest, ProductSiteIsTheOnlyExemptHostAndComesFromTheBuild) {
    ASSERT_EQ(exemptHosts().size(), 1u);
    EXPECT_EQ(exemptHosts().front(), NORVANE_PRODUCT_SITE_HOST);
    EXPECT_FALSE(productSiteHost.empty());
}

}  // namespace
}  // namespace norvane::blocking
