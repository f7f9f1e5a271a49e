#include "app/notifications/CalendarMatch.h"

#include <cmath>
#include <cstdint>
#include <vector>
#include "platform/LocalTime.h"

namespace norvane {
namespace {

// Calendar arithmetic on the proleptic Gregorian calendar, without any time
// zone (Howard Hinnant's algorithms). Day 0 is 1970-01-01, a Thursday.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Date {
    int64_t year;
    int month, day, weekday;  // weekday 1 = Sunday ... 7 = Saturday
};

Date civilFromDays(int64_t z) {
    const int64_t days = z;
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
    return {yoe + era * 400 + (month <= 2), month, day, weekday};
}

// A wall-clock reading as if it were UTC, in seconds: what local times are
// compared by.
int64_t wallSeconds(int64_t days, int hour, int minute, int second) {
    return days * 86400 + hour * 3600 + minute * 60 + second;
}
int64_t wallSeconds(const CivilTime& t) {
    return wallSeconds(daysFromCivil(t.year, t.month, t.day), t.hour, t.minute, t.second);
}

// How far the local zone is ahead of UTC at `t`.
int64_t offsetAt(int64_t t) { return wallSeconds(localTime(instantFromSeconds(static_cast<double>(t)))) - t; }

// The first instant whose local reading is `wall` (seconds as by wallSeconds).
// Zones change their offset at most once within a day on either side, so the
// offsets a day before and a day after are the only candidates. A reading
// that a daylight-saving change repeats resolves to its first occurrence; one
// that the change skips is read with the offset before the gap, which lands
// the same distance after it (02:30 on a spring-forward night is 03:30).
// Only the C library's conversion to local time is used: it reads the zone
// once, where converting local time back rereads it on every call.
Instant firstOccurrence(int64_t wall) {
    const int64_t before = offsetAt(wall - 86400);
    const int64_t after = offsetAt(wall + 86400);
    std::optional<int64_t> first;
    for (const int64_t offset : {before, after}) {
        const int64_t t = wall - offset;
        if (wallSeconds(localTime(instantFromSeconds(static_cast<double>(t)))) == wall && (!first || t < *first))
            first = t;
    }
    return instantFromSeconds(static_cast<double>(first.value_or(wall - before)));
}

std::vector<int> candidates(const std::optional<int>& given, bool wildcard, int lowest, int highest) {
    if (given) return {*given};
    if (!wildcard) return {lowest};
    std::vector<int> all;
    for (int v = lowest; v <= highest; ++v) all.push_back(v);
    return all;
}

}  // namespace

std::optional<Instant> nextMatch(const DateComponents& c, Instant after) {
    if ((c.hour && (*c.hour < 0 || *c.hour > 23)) || (c.minute && (*c.minute < 0 || *c.minute > 59)) ||
        (c.second && (*c.second < 0 || *c.second > 59)) || (c.weekday && (*c.weekday < 1 || *c.weekday > 7)) ||
        (c.month && (*c.month < 1 || *c.month > 12)) || (c.day && (*c.day < 1 || *c.day > 31)))
        return std::nullopt;
    // A field is a wildcard when a finer one is given; below the finest given
    // field everything takes its lowest value.
    const bool secondGiven = c.second.has_value();
    const bool minuteWild = secondGiven;
    const bool hourWild = secondGiven || c.minute.has_value();
    const auto hours = candidates(c.hour, hourWild, 0, 23);
    const auto minutes = candidates(c.minute, minuteWild, 0, 59);
    const int second = c.second.value_or(0);

    const CivilTime start = localTime(after);
    const int64_t firstDay = daysFromCivil(start.year, start.month, start.day);
    constexpr int horizonDays = 8 * 366 + 1;
    for (int offset = 0; offset <= horizonDays; ++offset) {
        const Date day = civilFromDays(firstDay + offset);
        if (c.year && day.year > *c.year) return std::nullopt;
        if ((c.weekday && day.weekday != *c.weekday) || (c.day && day.day != *c.day) ||
            (c.month && day.month != *c.month) || (c.year && day.year != *c.year))
            continue;
        for (int hour : hours)
            for (int minute : minutes) {
                // A repeated wall time matches at its first occurrence only.
                const Instant when = firstOccurrence(wallSeconds(firstDay + offset, hour, minute, second));
                if (when > after) return when;
            }
    }
    return std::nullopt;
}

std::optional<Instant> nextCalendarDate(const NotificationTrigger& trigger, Instant after) {
    const auto& c = trigger.components;
    if (!trigger.repeats && c.year && c.month && c.day && c.hour && c.minute) {
        if (*c.month < 1 || *c.month > 12) return std::nullopt;
        // Days, hours, minutes and seconds past their range carry over, as on a calendar.
        return firstOccurrence(wallSeconds(daysFromCivil(*c.year, *c.month, *c.day), *c.hour, *c.minute, c.second.value_or(0)));
    }
    return nextMatch(c, after);
}

}  // namespace norvane
