#pragma once
#include "platform/Clock.h"

namespace norvane {

// A wall clock the test sets; the fake loop moves it forward.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = instantFromSeconds(1'780'000'000)) : current(start) {}
    [[nodiscard]] Instant now() const override { return current; }
    // Jumps the wall clock (a user setting the time), without elapsed time.
    void set(Instant when) { current = when; }
    void advance(Duration by) { current += by; }

private:
    Instant current;
};

}  // namespace norvane
