#include "tests/fakes/FakeMainLoop.h"

#include <algorithm>
#include <limits>

namespace norvane {

class FakeMainLoop::Handle final : public Timer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    ~Handle() override { entry->live = false; }

private:
    std::shared_ptr<Entry> entry;
};

TimerHandle FakeMainLoop::add(bool wallClock, double due, double every, std::function<void()> run) {
    auto entry = std::make_shared<Entry>(Entry{wallClock, due, every, nextOrder++, std::move(run), true});
    entries.push_back(entry);
    return std::make_unique<Handle>(entry);
}

TimerHandle FakeMainLoop::fireAt(Instant when, std::function<void()> onFire) {
    return add(true, secondsSince1970(when), 0, std::move(onFire));
}

TimerHandle FakeMainLoop::fireAfter(Duration delay, std::function<void()> onFire) {
    return add(false, monotonic + std::max(0.0, delay.count()), 0, std::move(onFire));
}

TimerHandle FakeMainLoop::repeat(Duration every, std::function<void()> onTick) {
    const double interval = std::max(0.001, every.count());
    return add(false, monotonic + interval, interval, std::move(onTick));
}

double FakeMainLoop::remaining(const Entry& entry) const {
    return entry.wallClock ? entry.due - secondsSince1970(clock.now()) : entry.due - monotonic;
}

size_t FakeMainLoop::pendingTimers() const {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e->live; }));
}

void FakeMainLoop::runUntilIdle() {
    while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
}

void FakeMainLoop::advance(Duration by) {
    const double target = monotonic + std::max(0.0, by.count());
    runUntilIdle();
    for (;;) {
        entries.remove_if([](const auto& e) { return !e->live; });
        std::shared_ptr<Entry> next;
        double soonest = std::numeric_limits<double>::infinity();
        for (const auto& entry : entries) {
            const double left = std::max(0.0, remaining(*entry));
            if (left < soonest || (left == soonest && next && entry->order < next->order)) {
                soonest = left;
                next = entry;
            }
        }
        if (!next || monotonic + soonest > target) break;
        monotonic += soonest;
        clock.advance(Duration{soonest});
        if (next->every > 0) {
            next->due = monotonic + next->every;
            next->run();
        } else {
            next->live = false;  // spent before it runs, so it may re-arm itself
            auto run = std::move(next->run);
            run();
        }
        runUntilIdle();
    }
    clock.advance(Duration{target - monotonic});
    monotonic = target;
    runUntilIdle();
}

}  // namespace norvane
