#pragma once
#include <functional>
#include <memory>
#include "platform/Time.h"

namespace norvane {

// A pending timer. Destroying the handle cancels it; a one-shot timer is spent
// before its callback runs, so the callback may replace its own handle.
class Timer {
public:
    virtual ~Timer() = default;
};
using TimerHandle = std::unique_ptr<Timer>;

// The application's single main loop: the only way logic defers work or waits.
// Every callback runs on the main thread.
class MainLoop {
public:
    virtual ~MainLoop() = default;
    // Fires once at a wall-clock date, also when the clock is set or the machine
    // slept in between; a date in the past fires on the next iteration.
    [[nodiscard]] virtual TimerHandle fireAt(Instant when, std::function<void()> onFire) = 0;
    // Fires once after an interval of elapsed (monotonic) time.
    [[nodiscard]] virtual TimerHandle fireAfter(Duration delay, std::function<void()> onFire) = 0;
    // Fires every interval until the handle is destroyed.
    [[nodiscard]] virtual TimerHandle repeat(Duration every, std::function<void()> onTick) = 0;
    // Runs the task on a later iteration, never inside post(). Safe to call from
    // any thread: this is how work from other threads reaches the main thread.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace norvane
