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
    std::condition_variable changed;
    std::thread thread;
};

IdentifyQueue::IdentifyQueue(IdentifyThread::MakeLookup makeLookup, std::chrono::milliseconds deadline)
    : makeLookup(std::move(makeLookup)), deadline(deadline), ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

IdentifyQueue::~IdentifyQueue() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    for (auto& [user, lane] : lanes) lane->changed.notify_all();
    for (auto& [user, lane] : lanes) lane->thread.join();
    if (ready >= 0) close(ready);
}

void IdentifyQueue::request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) {
    auto& lane = lanes[user];
    const bool fresh = !lane;
    if (fresh) {
        lane = std::make_unique<Lane>();
        lane->user = user;
    }
    {
        std::lock_guard guard(lock);
        lane->jobs.push_back({ticket, flow});
    }
    lane->changed.notify_one();
    if (fresh) lane->thread = std::thread([this, &lane = *lane] { serve(lane); });
}

std::vector<IdentifyQueue::Answer> IdentifyQueue::takeAnswers() {
    // Read first: an answer added after the read makes the descriptor readable again.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = read(ready, &count, sizeof count);
    std::lock_guard guard(lock);
    return std::exchange(answers, {});
}

void IdentifyQueue::serve(Lane& lane) {
    // The user's own: a lookup stuck past the deadline counts against this user only.
    IdentifyThread identify(makeLookup, deadline);
    for (;;) {
        Lane::Job job;
        {
            std::unique_lock guard(lock);
            lane.changed.wait(guard, [&] { return stopping || !lane.jobs.empty(); });
            if (stopping) return;
            job = lane.jobs.front();
            lane.jobs.pop_front();
        }
        auto name = identify.identify(job.flow);
        {
            std::lock_guard guard(lock);
            answers.push_back({lane.user, job.ticket, job.flow, std::move(name)});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(ready, &one, sizeof one);
    }
}

}  // namespace norvane
