#include "platform/linux/filter/ThreadBudget.h"

#include <utility>

namespace norvane {

ThreadBudget::ThreadBudget(std::size_t limit, Start start) : max(limit), starter(std::move(start)) {
    if (!starter) starter = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

std::optional<std::thread> ThreadBudget::start(std::function<void()> body) {
    {
        std::lock_guard guard(count->lock);
        if (count->running >= max) return std::nullopt;
        ++count->running;
    }
    try {
        return starter([count = count, body = std::move(body)] {
            // Counted down however the body ends.
            struct Done {
                Count& count;
                ~Done() {
                    std::lock_guard guard(count.lock);
                    --count.running;
                }
            } done{*count};
            body();
        });
    } catch (...) {
        // No thread (EAGAIN from the task limit, or no memory): the place is free again.
        std::lock_guard guard(count->lock);
        --count->running;
        return std::nullopt;
    }
}

std::size_t ThreadBudget::running() const {
    std::lock_guard guard(count->lock);
    return count->running;
}

}  // namespace norvane
