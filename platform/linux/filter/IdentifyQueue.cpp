#include "platform/linux/filter/IdentifyQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace norvane {

struct IdentifyQueue::Lane {
    struct Job {
        std::uint64_t ticket = 0;
        PacketHeaders::Tuple flow;
    };
    UserId user = 0;
    std::deque<Job> jobs;  // guarded by IdentifyQueue::lock
    bool ended = false;    // idle for long enough; guarded by IdentifyQueue::lock
    std::condition_variable changed;
    std::thread thread;
};

IdentifyQueue::IdentifyQueue(IdentifyThread::MakeLookup makeLookup, std::chrono::milliseconds deadline,
                             std::shared_ptr<ThreadBudget> budget, std::chrono::milliseconds idleFor)
    : makeLookup(std::move(makeLookup)), deadline(deadline),
      budget(budget ? std::move(budget) : std::make_shared<ThreadBudget>(maxThreads)), idleFor(idleFor),
      ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

IdentifyQueue::~IdentifyQueue() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    for (auto& [user, lane] : lanes) lane->changed.notify_all();
    for (auto& [user, lane] : lanes)
        if (lane->thread.joinable()) lane->thread.join();
    if (ready >= 0) close(ready);
}

void IdentifyQueue::request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) {
    auto found = lanes.find(user);
    if (found != lanes.end()) {
        std::unique_lock guard(lock);
        if (!found->second->ended) {
            found->second->jobs.push_back({ticket, flow});
            guard.unlock();
            found->second->changed.notify_one();
            return;
        }
        guard.unlock();
        // Ended while idle: its thread is done or about to be.
        found->second->thread.join();
        lanes.erase(found);
    }
    auto lane = std::make_unique<Lane>();
    lane->user = user;
    lane->jobs.push_back({ticket, flow});
    auto started = budget->start([this, &fresh = *lane] { serve(fresh); });
    if (!started) {
        // No thread for the lane: the flow's application cannot be told.
        answerNow(user, ticket, flow);
        return;
    }
    lane->thread = std::move(*started);
    lanes.emplace(user, std::move(lane));
}

void IdentifyQueue::answerNow(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) {
    {
        std::lock_guard guard(lock);
        answers.push_back({user, ticket, flow, std::nullopt});
    }
    wake();
}

void IdentifyQueue::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(ready, &one, sizeof one);
}

std::vector<IdentifyQueue::Answer> IdentifyQueue::takeAnswers() {
    // Read first: an answer added after the read makes the descriptor readable again.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = read(ready, &count, sizeof count);
    std::vector<UserId> ended;
    std::vector<Answer> taken;
    {
        std::lock_guard guard(lock);
        taken = std::exchange(answers, {});
        for (const auto& [user, lane] : lanes)
            if (lane->ended) ended.push_back(user);
    }
    for (const UserId user : ended) {
        const auto found = lanes.find(user);
        found->second->thread.join();
        lanes.erase(found);
    }
    return taken;
}

void IdentifyQueue::serve(Lane& lane) {
    // The user's own: a lookup stuck past the deadline counts against this user only.
    IdentifyThread identify(makeLookup, deadline, budget);
    for (;;) {
        Lane::Job job;
        {
            std::unique_lock guard(lock);
            if (!lane.changed.wait_for(guard, idleFor, [&] { return stopping || !lane.jobs.empty(); })) {
                // Nothing asked for a while: the lane ends, and the packet
                // thread joins it (woken so that it does so soon).
                lane.ended = true;
                guard.unlock();
                wake();
                return;
            }
            if (stopping) return;
            job = lane.jobs.front();
            lane.jobs.pop_front();
        }
        auto name = identify.identify(job.flow);
        {
            std::lock_guard guard(lock);
            answers.push_back({lane.user, job.ticket, job.flow, std::move(name)});
        }
        wake();
    }
}

}  // namespace norvane
