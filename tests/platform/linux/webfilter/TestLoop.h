#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/MainLoop.h"

namespace norvane::test {

// A main loop that other threads post to, turned by the test until a
// condition holds (bounded by a deadline, so a missing answer fails the test
// instead of hanging it). Timers are not used by the back ends tested here.
class ThreadedTestLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant, std::function<void()>) override { return nullptr; }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return nullptr; }
    TimerHandle repeat(Duration, std::function<void()>) override { return nullptr; }
    void post(std::function<void()> task) override {
        std::lock_guard guard(lock);
        tasks.push_back(std::move(task));
        wake.notify_all();
    }

    // Runs posted tasks until `done` holds; false when it did not within `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock guard(lock);
            if (!wake.wait_until(guard, deadline, [&] { return !tasks.empty(); })) return false;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            guard.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
};

}  // namespace norvane::test
