#pragma once
#include "platform/Time.h"

namespace norvane {

// The wall clock. Logic asks it for "now" instead of the system, so tests can
// set and jump the time.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual Instant now() const = 0;
};

}  // namespace norvane
