/*
 * Declares the Clock that tells the system's real wall-clock time.
 */
#pragma once
#include "platform/Clock.h"

namespace norvane {

class SystemClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override;
};

}  // namespace norvane
