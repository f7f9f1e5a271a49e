#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>

#include "platform/MainLoop.h"
#include "tests/fakes/FakeClock.h"

namespace norvane {

// A main loop on virtual time. Nothing runs until the test turns the loop:
// runUntilIdle() runs posted tasks; advance() lets time pass, firing timers in
// due order with the clock set to each one's due time. Date timers follow the
// wall clock (so a clock jump moves them), interval timers elapsed time.
class FakeMainLoop final : public MainLoop {
public:
    explicit FakeMainLoop(FakeClock& clock) : clock(clock) {}

    TimerHandle fireAt(Instant when, std::function<void()> onFire) override;
    TimerHandle fireAfter(Duration delay, std::function<void()> onFire) override;
    TimerHandle repeat(Duration every, std::function<void()> onTick) override;
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }

    // Runs posted tasks (and those they post) until none is left.
    void runUntilIdle();
    // Lets `by` of time pass, running tasks and due timers in order.
    void advance(Duration by);
    [[nodiscard]] size_t pendingTimers() const;
    [[nodiscard]] Duration elapsed() const { return Duration{monotonic}; }

private:
    struct Entry {
        bool wallClock = false;
        double due = 0;  // wall seconds or monotonic seconds
        double every = 0;
        uint64_t order = 0;
        std::function<void()> run;
        bool live = true;
    };
    class Handle;
    TimerHandle add(bool wallClock, double due, double every, std::function<void()> run);
    double remaining(const Entry& entry) const;

    FakeClock& clock;
    double monotonic = 0;
    uint64_t nextOrder = 0;
    std::deque<std::function<void()>> tasks;
    std::list<std::shared_ptr<Entry>> entries;
};

}  // namespace norvane
