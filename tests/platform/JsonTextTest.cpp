#include "platform/JsonText.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(JsonTextTest, LiteralsEscapeQuotesSlashesAndControlsAndSurviveBadUtf8) {
    const struct {
        std::string text;
        const char* literal;
    } cases[] = {
        {"Window", R"("Window")"},
        {"a\"b/c\\d", R"("a\"b\/c\\d")"},
        {"line\nbreak\t", R"("line\nbreak\t")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {"\xff", "\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.text), c.literal) << c.text;
    EXPECT_FALSE(compactJson(Json{{"k", "\xc3"}}).has_value());
}

TEST(JsonTextTest, MessagesNestedPastTheLimitAreRefusedBeforeParsing) {
    const auto nested = [](int depth, const std::string& inner = "") {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(parseMessage(nested(maxMessageDepth)));
    EXPECT_FALSE(parseMessage(nested(maxMessageDepth + 1)));
    EXPECT_FALSE(parseMessage(nested(1000000)));
    // Brackets inside strings do not count, wherever an escaped quote sits in
    // the string; a quote after an escaped backslash ends it.
    const std::string deep(10000, '[');
    const struct {
        std::string text;
        bool accepted;
    } strings[] = {
        {"[\"" + deep + "\\\"\"]", true},                        // an escaped quote after the brackets
        {"[\"\\\"" + deep + "\"]", true},                        // ...and before them
        {"[\"\\\\\", \"" + deep + "\"]", true},                  // an escaped backslash, then the string ends
        {"[\"\\\\\", " + nested(maxMessageDepth) + "]", false},  // ...so the brackets after it count
    };
    for (const auto& s : strings) EXPECT_EQ(parseMessage(s.text).has_value(), s.accepted) << s.text.substr(0, 12);
    EXPECT_FALSE(parseMessage("{\"a\":"));
}

TEST(JsonTextTest, LoneSurrogateEscapesBecomeReplacementCharacters) {
    const struct {
        const char* json;
        const char* text;  // the string it reads as; nullptr: not JSON at all
    } cases[] = {
        {R"(["a\ud83db"])", "a\xef\xbf\xbd" "b"},                       // high half alone
        {R"(["\ude00"])", "\xef\xbf\xbd"},                              // low half alone
        {R"(["\ud83d\ud83d\ude00"])", "\xef\xbf\xbd\xf0\x9f\x98\x80"},  // a lone half before a pair
        {R"(["\ud83d"])", "\xef\xbf\xbd"},                              // cut at the very end
        {R"(["\ud83d\u0041"])", "\xef\xbf\xbd" "A"},
        {R"(["\ud83d\ude00"])", "\xf0\x9f\x98\x80"},                    // a whole pair stays
        {R"(["\\ud83d"])", "\\ud83d"},                                  // an escaped backslash, no escape
        {R"(["\ud83"])", nullptr},                                      // a broken escape stays an error
    };
    for (const auto& c : cases) {
        const auto value = parseMessage(c.json);
        if (!c.text) {
            EXPECT_FALSE(value) << c.json;
            continue;
        }
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(value->at(0).get<std::string>(), c.text) << c.json;
    }
    // Keys and the rest of the call survive too.
    const auto call = parseMessage(R"({"pluginId":"Window","methodName":"setChrome","options":{"t\udc00":"\ud800x"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->at("options").at("t\xef\xbf\xbd"), "\xef\xbf\xbdx");
}

}  // namespace
}  // namespace norvane
