#include "platform/LocalTime.h"

#include <cmath>
#include <ctime>

namespace norvane {

CivilTime localTime(Instant when) {
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(when)));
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
