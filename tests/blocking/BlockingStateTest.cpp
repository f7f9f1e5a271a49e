#include "app/blocking/BlockingState.h"

#include <gtest/gtest.h>
#include "platform/Json.h"
#include "platform/LocalTime.h"
#include "tests/fakes/ScopedTimeZone.h"

namespace norvane {
namespace {

Instant local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return *instantFromLocal({year, month, day, hour, minute, second, 0});
}

BlockingState fullState() {
    BlockingState state;
    state.sessionOn = true;
    state.allowed = {"com.b", "com.a"};
    state.groups = {{"g1", "Social", {"com.x"}, std::vector<std::string>{"x.com"}}, {"g2", "Games", {}, std::nullopt}};
    state.habitGroups = {{"h1", {"g1", "g2"}}};
    state.days = {{"2026-03-07", {"h1"}}};
    state.done = {{"2026-03-07", {}}};
    state.sessionActive = true;
    state.sessionEndsAt = 1'780'000'123.25;
    state.sitesOn = true;
    state.siteMode = "whitelist";
    state.blacklist = {"a.com"};
    state.whitelist = {"b.org", "c.net"};
    return state;
}

TEST(BlockingStateTest, EncodingRoundTripsAndWritesOptionalKeysOnlyWhenPresent) {
    const auto full = fullState();
    const auto bytes = encodeBlockingState(full);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(decodeBlockingState(*bytes), full);
    const auto json = Json::parse(*bytes);
    EXPECT_EQ(json["sessionEndsAt"], 1'780'000'123.25);
    EXPECT_TRUE(json["groups"][0].contains("sites"));
    EXPECT_FALSE(json["groups"][1].contains("sites"));

    const auto empty = Json::parse(*encodeBlockingState(BlockingState{}));
    EXPECT_EQ(empty.size(), 11u);  // every key but "sessionEndsAt"
    EXPECT_FALSE(empty.contains("sessionEndsAt"));
    EXPECT_EQ(empty["siteMode"], "blacklist");
    EXPECT_TRUE(empty["habitGroups"].is_object());
    EXPECT_EQ(bytes->find(' '), std::string::npos);  // compact
}

TEST(BlockingStateTest, DecodingTakesDefaultsForMissingAndNullAndRejectsWrongTypes) {
    BlockingState onlySites;
    onlySites.sitesOn = true;
    onlySites.whitelist = {"a.org"};
    BlockingState oddMode;
    oddMode.siteMode = "greylist";
    BlockingState withSitesNull;
    withSitesNull.groups = {{"g", "G", {"a"}, std::nullopt}};

    const struct {
        const char* bytes;
        std::optional<BlockingState> want;
    } cases[] = {
        {"{}", BlockingState{}},
        {R"({"sitesOn":true,"whitelist":["a.org"]})", onlySites},
        {R"({"sitesOn":true,"whitelist":["a.org"],"future":{"x":[1]}})", onlySites},
        {R"({"sessionOn":null,"allowed":null,"groups":null,"sessionEndsAt":null,"siteMode":null})", BlockingState{}},
        {R"({"siteMode":"greylist"})", oddMode},
        {R"({"groups":[{"id":"g","name":"G","apps":["a"],"sites":null}]})", withSitesNull},
        {R"({"groups":[{"id":"g","name":"G"}]})", std::nullopt},            // a group without "apps"
        {R"({"groups":[{"id":"g","name":"G","apps":[1]}]})", std::nullopt},
        {R"({"groups":[{"id":3,"name":"G","apps":[]}]})", std::nullopt},
        {R"({"groups":{"id":"g"}})", std::nullopt},
        {R"({"sessionOn":"true"})", std::nullopt},
        {R"({"sessionOn":1})", std::nullopt},
        {R"({"sessionEndsAt":"1780000000"})", std::nullopt},
        {R"({"days":{"2026-01-05":"h1"}})", std::nullopt},
        {R"({"days":{"2026-01-05":[null]}})", std::nullopt},
        {R"({"habitGroups":[]})", std::nullopt},
        {R"({"siteMode":1})", std::nullopt},
        {R"({"sessionEndsAt":1e999})", std::nullopt},
        {"[]", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
        {R"({"sessionOn":true)", std::nullopt},
        {"\xff\xfe{}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBlockingState(c.bytes), c.want) << c.bytes;
}

TEST(BlockingStateTest, TruncatedAndDeeplyNestedBytesAreRejectedWithoutHarm) {
    const auto bytes = *encodeBlockingState(fullState());
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(decodeBlockingState(bytes.substr(0, n))) << n;
    const size_t depth = 100000;
    EXPECT_FALSE(decodeBlockingState(R"({"days":)" + std::string(depth, '[') + std::string(depth, ']') + "}"));
    EXPECT_FALSE(decodeBlockingState(R"({"x":)" + std::string(depth, '[')));
}

TEST(BlockingStateTest, GroupWithNullSitesIsWrittenBackWithoutTheKey) {
    const auto state = decodeBlockingState(R"({"groups":[{"id":"g","name":"G","apps":[],"sites":null}]})");
    ASSERT_TRUE(state);
    EXPECT_FALSE(Json::parse(*encodeBlockingState(*state))["groups"][0].contains("sites"));
}

TEST(BlockingStateTest, TextThatIsNotUtf8CannotBeEncoded) {
    BlockingState state;
    state.blacklist = {"bad\xff"};
    EXPECT_FALSE(encodeBlockingState(state));
}

TEST(BlockingStateTest, SessionRunsWhileActiveAndBeforeItsEnd) {
    const auto now = instantFromSeconds(1000);
    const struct {
        bool active;
        std::optional<double> endsAt;
        bool want;
    } cases[] = {
        {false, std::nullopt, false}, {true, std::nullopt, true}, {true, 1000.5, true},
        {true, 1000.0, false},        {true, 999.0, false},       {false, 2000.0, false},
    };
    for (const auto& c : cases) {
        BlockingState state;
        state.sessionActive = c.active;
        state.sessionEndsAt = c.endsAt;
        EXPECT_EQ(state.sessionIsRunning(now), c.want) << c.active << " " << c.endsAt.value_or(-1);
    }
}

TEST(BlockingStateTest, DayKeyFollowsTheLocalZone) {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(dayKey(local(2026, 1, 5)), "2026-01-05");
    EXPECT_EQ(dayKey(local(2026, 1, 5, 0, 0, 0)), "2026-01-05");
    EXPECT_EQ(dayKey(local(2026, 1, 4, 23, 59, 59)), "2026-01-04");
    // 23:30 UTC on 4 January is already the 5th in Berlin.
    EXPECT_EQ(dayKey(instantFromSeconds(1767569400)), "2026-01-05");
}

TEST(BlockingStateTest, NextDayStartsAtLocalMidnightAlsoOnShortAndLongDays) {
    ScopedTimeZone zone("Europe/Berlin");
    const struct {
        Instant from;
        Instant want;
        double hoursToMidnight;
    } cases[] = {
        {local(2026, 3, 29, 0, 30), local(2026, 3, 30, 0, 0), 22.5},   // 23-hour day
        {local(2026, 3, 28, 23, 59, 59), local(2026, 3, 29, 0, 0), 1.0 / 3600},
        {local(2026, 10, 25, 0, 30), local(2026, 10, 26, 0, 0), 24.5},  // 25-hour day
        {local(2026, 12, 31, 18), local(2027, 1, 1, 0, 0), 6},
    };
    for (const auto& c : cases) {
        const auto next = startOfNextDay(c.from);
        EXPECT_EQ(next, c.want) << dayKey(c.from);
        EXPECT_NEAR((next - c.from).count() / 3600, c.hoursToMidnight, 1e-6) << dayKey(c.from);
        EXPECT_EQ(localTime(next).hour, 0);
    }
}

}  // namespace
}  // namespace norvane
