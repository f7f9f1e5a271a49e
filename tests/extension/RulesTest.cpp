#include "extension/Rules.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(RulesTest, ValuesThatAreNotListsOfTextCountAsAbsent) {
    const Json dictionary = {
        {"blocked", "example.com"},
        {"allowOnly", {"a.test", 3}},
        {"browsers", {"org.mozilla.firefox"}},
        {"exempt", nullptr},
        {"other", {"ignored"}},
    };
    const Rules rules = Rules::fromDictionary(dictionary);
    EXPECT_TRUE(rules.blocked.empty());
    EXPECT_FALSE(rules.allowOnly);
    EXPECT_EQ(rules.browsers, std::vector<std::string>{"org.mozilla.firefox"});
    EXPECT_TRUE(rules.exempt.empty());
    EXPECT_TRUE(rules.inactive());
    EXPECT_EQ(rules.summary(), "rules: 0 blocked, allowOnly -1");
}

TEST(RulesTest, ListsAreKeptAsWrittenAndIndexed) {
    const Json dictionary = {
        {"blocked", {"example.test", "Upper.test"}}, {"allowOnly", Json::array()}, {"exempt", {"norvane.invalid"}}};
    // Read from a dictionary that stays, and from one whose texts are taken;
    // the indexes must survive the move into place.
    std::vector<Rules> both;
    both.push_back(Rules::fromDictionary(dictionary));
    both.push_back(Rules::fromDictionary(Json(dictionary)));
    for (const Rules& rules : both) {
        EXPECT_EQ(rules.blocked, (std::vector<std::string>{"example.test", "Upper.test"}));
        ASSERT_TRUE(rules.allowOnly);
        EXPECT_TRUE(rules.allowOnly->empty());
        EXPECT_TRUE(rules.blockedIndex.matches("news.example.test"));
        EXPECT_FALSE(rules.blockedIndex.matches("upper.test"));
        EXPECT_TRUE(rules.exemptIndex.matches("www.norvane.invalid"));
        EXPECT_FALSE(rules.inactive());
        EXPECT_EQ(rules.summary(), "rules: 2 blocked, allowOnly 0");
    }
    Json mistyped = {{"blocked", {"a.test", 1}}, {"exempt", {"b.test"}}};
    const Rules taken = Rules::fromDictionary(std::move(mistyped));
    EXPECT_TRUE(taken.blocked.empty());
    EXPECT_TRUE(taken.exemptIndex.matches("b.test"));
}

TEST(RulesTest, NonDictionariesGiveTheInitialRules) {
    for (const Json& value : {Json(), Json::array({"blocked"}), Json("blocked"), Json(3)})
        EXPECT_TRUE(Rules::fromDictionary(value).inactive()) << value.dump();
}

TEST(RulesTest, VendorConfigurationOnlyFromAnEnabledConfiguration) {
    const Json rules = {{"blocked", {"example.test"}}};
    const Json provider = {{"vendorConfiguration", rules}};
    const struct {
        const char* label;
        Json saved;
        Json want;
    } cases[] = {
        {"enabled", {{"enabled", true}, {"providerConfiguration", provider}}, rules},
        {"disabled", {{"enabled", false}, {"providerConfiguration", provider}}, Json::object()},
        {"no enabled flag", {{"providerConfiguration", provider}}, Json::object()},
        {"flag not a boolean", {{"enabled", "yes"}, {"providerConfiguration", provider}}, Json::object()},
        {"no provider", {{"enabled", true}}, Json::object()},
        {"vendor not a dictionary",
         {{"enabled", true}, {"providerConfiguration", {{"vendorConfiguration", {1, 2}}}}},
         Json::object()},
        {"not a dictionary", Json::array(), Json::object()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rules::vendorConfiguration(c.saved), c.want) << c.label;
        EXPECT_EQ(Rules::vendorConfiguration(Json(c.saved)), c.want) << c.label << ", taken out";
    }
}

}  // namespace
}  // namespace norvane
