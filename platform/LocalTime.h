#pragma once
// The calendar of the machine's local time zone (the process's TZ), through the
// C library so that daylight-saving rules come from the system's zone database.
#include <optional>
#include "platform/Time.h"

namespace norvane {

struct CivilTime {
    int year = 0;
    int month = 0;    // 1...12
    int day = 0;      // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 1 = Sunday ... 7 = Saturday
};

// The local date and time of an instant (fractions of a second dropped).
CivilTime localTime(Instant when);

// The instant of a local date and time. Out-of-range fields are normalised
// (day 32 is the first of the next month); a time that a daylight-saving change
// skips resolves to the instant after the gap. Nothing when the C library cannot
// represent it.
std::optional<Instant> instantFromLocal(const CivilTime& local);

}  // namespace norvane
