#pragma once
// Instants are seconds since 1970-01-01 UTC with fractions kept; the page
// speaks milliseconds, the native side seconds.
#include <chrono>

namespace norvane {

using Duration = std::chrono::duration<double>;
using Instant = std::chrono::time_point<std::chrono::system_clock, Duration>;

inline Instant instantFromSeconds(double seconds) { return Instant{Duration{seconds}}; }
inline Instant instantFromMilliseconds(double ms) { return Instant{Duration{ms / 1000.0}}; }
inline double secondsSince1970(Instant when) { return when.time_since_epoch().count(); }
inline double millisecondsSince1970(Instant when) { return when.time_since_epoch().count() * 1000.0; }

}  // namespace norvane
