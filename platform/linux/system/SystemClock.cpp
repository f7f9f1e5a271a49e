/*
 * Reads the system's wall clock, converted to the precision of Duration.
 */
#include "platform/linux/system/SystemClock.h"

namespace norvane {

Instant SystemClock::now() const { return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()); }

}  // namespace norvane
