#include "extension/SavedConfiguration.h"

#include <gtest/gtest.h>

#include "tests/fakes/FakeFilterConfigurationSource.h"

namespace norvane {
namespace {

// What reading the whole document gives, the definition the one-pass reader follows.
std::optional<Rules> throughDocument(std::string_view text) {
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return Rules::fromDictionary(Rules::vendorConfiguration(parsed));
}

void expectSame(const std::optional<Rules>& got, const std::optional<Rules>& want, std::string_view text) {
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (!want) return;
    EXPECT_EQ(got->blocked, want->blocked) << text;
    EXPECT_EQ(got->allowOnly, want->allowOnly) << text;
    EXPECT_EQ(got->browsers, want->browsers) << text;
    EXPECT_EQ(got->exempt, want->exempt) << text;
    for (const auto& host : want->blocked) EXPECT_TRUE(got->blockedIndex.matches("a." + host)) << text;
}

TEST(SavedConfigurationTest, ReadsTheRulesAsTheWholeDocumentWould) {
    const char* const texts[] = {
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test","b.test"],"allowOnly":[],"browsers":["org.mozilla.firefox"],"exempt":["norvane.invalid"]}}})",
        R"({"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}},"enabled":true})",
        R"({"enabled":false,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}}})",
        R"({"enabled":"yes","providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}}})",
        R"({"enabled":true,"enabled":false,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}}})",
        R"({"enabled":false,"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}}})",
        R"({"enabled":{"x":true},"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}}})",
        // Later duplicates replace earlier ones, at every level.
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}},"providerConfiguration":{"x":1}})",
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]},"vendorConfiguration":[1]}})",
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"],"blocked":["b.test"]}}})",
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"],"blocked":"b.test"}}})",
        // Not lists of text: absent.
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test",["b.test"]],"allowOnly":["x",null],"exempt":{"e":["f"]},"browsers":"b"}}})",
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test",{"b":"c"}],"allowOnly":["d.test"]}}})",
        // Same-named keys off the path change nothing.
        R"({"enabled":true,"other":{"providerConfiguration":{"vendorConfiguration":{"blocked":["x.test"]}}},"providerConfiguration":{"vendorConfiguration":{"exempt":["e.test"],"nested":{"blocked":["y.test"]}}}})",
        R"([{"enabled":true}])",
        R"("text")",
        R"({"enabled":true,"providerConfiguration":{"vendorConfiguration":{"blocked":["a.test"]}})",
        R"({"enabled":true} trailing)",
        "",
    };
    for (const char* text : texts) expectSame(rulesFromSavedConfiguration(text), throughDocument(text), text);
}

TEST(SavedConfigurationTest, MoreEntriesThanTheCapAreRefusedWhole) {
    const auto withEntries = [](std::size_t blocked, std::size_t exempt) {
        std::vector<std::string> b(blocked, "a.test"), e(exempt, "e.test");
        return savedFilterConfiguration({{"blocked", b}, {"exempt", e}}).dump();
    };
    bool tooLarge = true;
    const auto atCap = rulesFromSavedConfiguration(withEntries(maxRulesEntries - 10, 10), &tooLarge);
    ASSERT_TRUE(atCap);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(atCap->blocked.size(), maxRulesEntries - 10);
    // Counted over the lists together.
    EXPECT_FALSE(rulesFromSavedConfiguration(withEntries(maxRulesEntries - 10, 11), &tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_FALSE(rulesFromSavedConfiguration("{not json", &tooLarge));
    EXPECT_FALSE(tooLarge) << "invalid, not too large";
}

}  // namespace
}  // namespace norvane
