#include "platform/LocalTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace norvane {

CivilTime localTime(Instant when) {
    // Within the JavaScript date range (100,000,000 days either side of 1970)
    // a time_t and the C library's year always hold the value; beyond it the
    // cast itself would be undefined, so instants past it count as its ends.
    constexpr double limit = 8.64e12;
    const double clamped = std::clamp(secondsSince1970(when), -limit, limit);
    const auto seconds = static_cast<std::time_t>(std::floor(std::isnan(clamped) ? 0.0 : clamped));
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     parts.tm_wday + 1};
}

std::optional<Instant> instantFromLocal(const CivilTime& local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    if (seconds == static_cast<std::time_t>(-1) && parts.tm_year != 69) return std::nullopt;
    return instantFromSeconds(static_cast<double>(seconds));
}

}  // namespace norvane
