#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace norvane {

// Starts the filter's lookup threads and counts them while they run: at most
// `limit` at once, those left behind by a stuck lookup included, so the
// service's task limit is never what stops a thread. A thread that cannot be
// started (the limit reached, or the system refusing one) is an empty answer,
// never an exception: the caller then treats its flow as one whose
// application cannot be told.
class ThreadBudget {
public:
    // How a thread is started; may throw (as std::thread does). Replaceable
    // so that a refusal can be tried.
    using Start = std::function<std::thread(std::function<void()>)>;

    explicit ThreadBudget(std::size_t limit, Start start = {});

    // `body` on a thread of its own, counted until body returns; nothing when
    // no thread could be started.
    std::optional<std::thread> start(std::function<void()> body);
    [[nodiscard]] std::size_t running() const;
    [[nodiscard]] std::size_t limit() const { return max; }

private:
    struct Count {
        std::mutex lock;
        std::size_t running = 0;
    };
    std::size_t max;
    Start starter;
    // Shared with the threads: one left behind may outlive the budget.
    std::shared_ptr<Count> count = std::make_shared<Count>();
};

}  // namespace norvane
