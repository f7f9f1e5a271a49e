#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/filter/FlowTracker.h"
#include "platform/linux/filter/IdentifyThread.h"

namespace norvane {

// Names flows' applications for the packet thread without making it wait.
// Each user has a lane of their own: the user's lookups run one after another
// on a thread of the lane, through an IdentifyThread of the lane (its deadline
// and its count of stuck lookups are that user's alone). So a user whose
// lookups are many, slow or stuck delays and leaves unidentified only their
// own flows. Answers collect here; readyFd() is readable while some wait.
// The caller bounds how many lookups one user may have waiting
// (FlowTracker::maxNamingPerUser); a lane exists for each user who ever asked.
class IdentifyQueue final : public FlowNamer {
public:
    struct Answer {
        UserId user = 0;
        std::uint64_t ticket = 0;
        PacketHeaders::Tuple flow;
        std::optional<std::string> name;  // nothing: cannot be told
    };

    explicit IdentifyQueue(IdentifyThread::MakeLookup makeLookup,
                           std::chrono::milliseconds deadline = IdentifyThread::defaultDeadline);
    // Lookups still waiting are dropped unanswered; one in progress is waited
    // for, at most the deadline.
    ~IdentifyQueue() override;
    IdentifyQueue(const IdentifyQueue&) = delete;
    IdentifyQueue& operator=(const IdentifyQueue&) = delete;

    // From one thread only (the packet thread).
    void request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) override;

    // An eventfd, readable while answers wait; takeAnswers() reads it empty.
    [[nodiscard]] int readyFd() const { return ready; }
    [[nodiscard]] std::vector<Answer> takeAnswers();

private:
    struct Lane;
    void serve(Lane& lane);

    IdentifyThread::MakeLookup makeLookup;
    std::chrono::milliseconds deadline;
    std::mutex lock;  // guards every lane's jobs, `stopping` and `answers`
    bool stopping = false;
    std::vector<Answer> answers;
    std::unordered_map<UserId, std::unique_ptr<Lane>> lanes;  // changed by request() only
    int ready = -1;
};

}  // namespace norvane
