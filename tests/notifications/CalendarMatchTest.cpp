#include "app/notifications/CalendarMatch.h"

#include <gtest/gtest.h>


#include "app/notifications/InternetDate.h"
#include "tests/fakes/ScopedTimeZone.h"

namespace norvane {
namespace {

Instant at(const char* text) { return *parseInternetDate(text, FractionalSeconds::absent); }

class CalendarMatchTest : public ::testing::Test {
protected:
    ScopedTimeZone zone{"Europe/Berlin"};
};

TEST_F(CalendarMatchTest, NextMatchInTheLocalZoneAcrossDaylightSaving) {
    const struct { DateComponents match; const char* after; const char* want; } cases[] = {
        {{.hour = 9, .minute = 0}, "2026-03-28T10:00:00+01:00", "2026-03-29T09:00:00+02:00"},  // spring forward
        {{.hour = 9, .minute = 0}, "2026-03-29T09:00:00+02:00", "2026-03-30T09:00:00+02:00"},  // strictly after
        {{.hour = 9, .minute = 0}, "2026-10-24T12:00:00+02:00", "2026-10-25T09:00:00+01:00"},  // fall back
        {{.hour = 2, .minute = 30}, "2026-03-29T00:00:00+01:00", "2026-03-29T03:30:00+02:00"}, // skipped: after the gap
        {{.hour = 2, .minute = 30}, "2026-03-29T03:30:00+02:00", "2026-03-30T02:30:00+02:00"}, // and only once
        {{.hour = 2, .minute = 30}, "2026-10-25T00:00:00+02:00", "2026-10-25T02:30:00+02:00"}, // repeated hour: first
        {{.hour = 2, .minute = 30}, "2026-10-25T02:30:00+02:00", "2026-10-26T02:30:00+01:00"}, // and not again
        {{.hour = 9}, "2026-05-01T09:00:30+02:00", "2026-05-02T09:00:00+02:00"},              // finer fields lowest
        {{.minute = 30}, "2026-05-01T09:31:00+02:00", "2026-05-01T10:30:00+02:00"},           // coarser fields any
        {{.hour = 8, .weekday = 2}, "2026-05-03T12:00:00+02:00", "2026-05-04T08:00:00+02:00"}, // Sunday -> Monday
        {{.weekday = 1}, "2026-05-03T12:00:00+02:00", "2026-05-10T00:00:00+02:00"},
        {{.month = 2, .day = 29, .hour = 7}, "2026-01-01T00:00:00+01:00", "2028-02-29T07:00:00+01:00"},
    };
    for (const auto& c : cases) {
        const auto next = nextMatch(c.match, at(c.after));
        ASSERT_TRUE(next) << c.after;
        EXPECT_EQ(secondsSince1970(*next), secondsSince1970(at(c.want))) << c.after << " -> " << c.want;
    }
    const DateComponents never[] = {{.month = 2, .day = 30}, {.hour = 24}, {.minute = -1}, {.weekday = 8}, {.year = 2020, .hour = 1}};
    for (const auto& c : never) EXPECT_FALSE(nextMatch(c, at("2026-01-01T00:00:00Z")));
}

TEST(CalendarMatchZonesTest, RepeatedWallTimeMatchesOnceWhateverTheShift) {
    const struct { const char* zone; DateComponents match; const char* after; const char* want; } cases[] = {
        {"America/New_York", {.hour = 1, .minute = 30}, "2026-11-01T00:00:00-04:00", "2026-11-01T01:30:00-04:00"},
        {"America/New_York", {.hour = 1, .minute = 30}, "2026-11-01T01:30:00-04:00", "2026-11-02T01:30:00-05:00"},
        {"America/New_York", {.hour = 2, .minute = 15}, "2026-03-08T00:00:00-05:00", "2026-03-08T03:15:00-04:00"},
        {"Australia/Lord_Howe", {.hour = 1, .minute = 45}, "2026-04-05T00:00:00+11:00", "2026-04-05T01:45:00+11:00"},
        {"Australia/Lord_Howe", {.hour = 1, .minute = 45}, "2026-04-05T01:45:00+11:00", "2026-04-06T01:45:00+10:30"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        const auto next = nextMatch(c.match, at(c.after));
        ASSERT_TRUE(next) << c.zone << " " << c.after;
        EXPECT_EQ(secondsSince1970(*next), secondsSince1970(at(c.want))) << c.zone << " " << c.after << " -> " << c.want;
    }
}

TEST_F(CalendarMatchTest, OneTimeFullDateFiresAtItsDateEvenWhenPassed) {
    const NotificationTrigger once{NotificationTrigger::Kind::calendar, {2025, 5, 1, 10, 30, 0, std::nullopt}, 0, false};
    EXPECT_EQ(secondsSince1970(*nextCalendarDate(once, at("2026-01-01T00:00:00Z"))),
              secondsSince1970(at("2025-05-01T08:30:00Z")));
}

}  // namespace
}  // namespace norvane
