#include "app/notifications/CalendarMatch.h"

#include <vector>
#include "platform/LocalTime.h"

namespace norvane {
namespace {

std::vector<int> candidates(const std::optional<int>& given, bool wildcard, int lowest, int highest) {
    if (given) return {*given};
    if (!wildcard) return {lowest};
    std::vector<int> all;
    for (int v = lowest; v <= highest; ++v) all.push_back(v);
    return all;
}

bool sameWallTime(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// The first instant that reads as `local` on the wall clock. The C library may
// resolve a time that a daylight-saving change repeats to either occurrence;
// the earlier one is found by looking back by the usual shifts (half an hour
// or an hour). A skipped time stays as the library resolves it (after the gap).
std::optional<Instant> firstOccurrence(const CivilTime& local) {
    auto when = instantFromLocal(local);
    if (!when) return std::nullopt;
    const CivilTime resolved = localTime(*when);
    if (!sameWallTime(resolved, local)) return when;
    for (const double shift : {3600.0, 1800.0}) {
        const Instant earlier = *when - Duration{shift};
        if (sameWallTime(localTime(earlier), local)) return earlier;
    }
    return when;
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
    constexpr int horizonDays = 8 * 366 + 1;
    for (int offset = 0; offset <= horizonDays; ++offset) {
        // Noon never falls into a daylight-saving gap, so it names the day safely.
        const auto noon = instantFromLocal({start.year, start.month, start.day + offset, 12, 0, 0, 0});
        if (!noon) return std::nullopt;
        const CivilTime day = localTime(*noon);
        if (c.year && day.year > *c.year) return std::nullopt;
        if ((c.weekday && day.weekday != *c.weekday) || (c.day && day.day != *c.day) ||
            (c.month && day.month != *c.month) || (c.year && day.year != *c.year))
            continue;
        for (int hour : hours)
            for (int minute : minutes) {
                // A repeated wall time matches at its first occurrence only.
                const auto when = firstOccurrence({day.year, day.month, day.day, hour, minute, second, 0});
                if (when && *when > after) return when;
            }
    }
    return std::nullopt;
}

std::optional<Instant> nextCalendarDate(const NotificationTrigger& trigger, Instant after) {
    const auto& c = trigger.components;
    if (!trigger.repeats && c.year && c.month && c.day && c.hour && c.minute) {
        return instantFromLocal({*c.year, *c.month, *c.day, *c.hour, *c.minute, c.second.value_or(0), 0});
    }
    return nextMatch(c, after);
}

}  // namespace norvane
