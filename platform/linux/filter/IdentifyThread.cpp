#include "platform/linux/filter/IdentifyThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace norvane {

struct IdentifyThread::Worker {
    std::mutex lock;  // guards everything below
    std::condition_variable changed;
    std::optional<PacketHeaders::Tuple> job;
    std::optional<std::optional<std::string>> answer;
    bool stopping = false;
    bool abandoned = false;  // left behind by a lookup that ran past the deadline
    std::thread thread;
};

IdentifyThread::IdentifyThread(MakeLookup makeLookup, std::chrono::milliseconds deadline,
                               std::shared_ptr<ThreadBudget> budget)
    : makeLookup(std::move(makeLookup)), deadline(deadline),
      budget(budget ? std::move(budget) : std::make_shared<ThreadBudget>(std::size_t(-1))), stuckCount(std::make_shared<int>(0)),
      stuckLock(std::make_shared<std::mutex>()) {}

IdentifyThread::~IdentifyThread() {
    if (!worker) return;
    {
        std::lock_guard guard(worker->lock);
        worker->stopping = true;
    }
    worker->changed.notify_all();
    worker->thread.join();  // idle: its last lookup was answered in time
}

std::shared_ptr<IdentifyThread::Worker> IdentifyThread::startWorker() {
    auto fresh = std::make_shared<Worker>();
    auto started = budget->start([fresh, lookup = makeLookup(), count = stuckCount, countLock = stuckLock] {
        for (;;) {
            PacketHeaders::Tuple flow;
            {
                std::unique_lock guard(fresh->lock);
                fresh->changed.wait(guard, [&] { return fresh->stopping || fresh->job; });
                if (fresh->stopping && !fresh->job) break;
                flow = *fresh->job;
            }
            auto name = lookup(flow);
            std::lock_guard guard(fresh->lock);
            fresh->job.reset();
            fresh->answer = std::move(name);
            fresh->changed.notify_all();
            if (fresh->stopping) break;
        }
        bool abandoned = false;
        {
            std::lock_guard guard(fresh->lock);
            abandoned = fresh->abandoned;
        }
        // A thread that was left behind frees its place when it ends.
        if (abandoned) {
            std::lock_guard guard(*countLock);
            --*count;
        }
    });
    if (!started) return nullptr;
    fresh->thread = std::move(*started);
    return fresh;
}

std::optional<std::string> IdentifyThread::identify(const PacketHeaders::Tuple& flow) {
    if (!worker) {
        std::lock_guard guard(*stuckLock);
        if (*stuckCount >= maxStuck) return std::nullopt;
        worker = startWorker();
        // No thread to look it up on: not told, as when the lookup is stuck.
        if (!worker) return std::nullopt;
    }
    std::unique_lock guard(worker->lock);
    worker->answer.reset();
    worker->job = flow;
    worker->changed.notify_all();
    if (worker->changed.wait_for(guard, deadline, [&] { return worker->answer.has_value(); }))
        return std::move(*worker->answer);
    // Stuck: leave it to end on its own, and take the next lookup elsewhere.
    worker->stopping = true;
    worker->abandoned = true;
    worker->thread.detach();
    {
        std::lock_guard countGuard(*stuckLock);
        ++*stuckCount;
    }
    guard.unlock();
    worker.reset();
    return std::nullopt;
}

}  // namespace norvane
