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
// (FlowTracker::maxNamingPerUser). A lane whose user asked nothing for
// idleFor ends (its threads are joined); the next request makes it afresh.
// Every thread of the lanes comes out of one ThreadBudget (maxThreads by
// default): when none can be had, the flow is answered as one whose
// application cannot be told, like a lookup past its deadline.
class IdentifyQueue final : public FlowNamer {
public:
    struct Answer {
        UserId user = 0;
        std::uint64_t ticket = 0;
        PacketHeaders::Tuple flow;
        std::optional<std::string> name;  // nothing: cannot be told
    };

    // Lanes, their lookup threads and those left behind by stuck lookups
    // together: a lane and its worker for each of several users, and then some.
    static constexpr std::size_t maxThreads = 32;
    static constexpr std::chrono::seconds defaultIdleFor{30};

    explicit IdentifyQueue(IdentifyThread::MakeLookup makeLookup,
                           std::chrono::milliseconds deadline = IdentifyThread::defaultDeadline,
                           std::shared_ptr<ThreadBudget> budget = nullptr,
                           std::chrono::milliseconds idleFor = defaultIdleFor);
    // Lookups still waiting are dropped unanswered; one in progress is waited
    // for, at most the deadline.
    ~IdentifyQueue() override;
    IdentifyQueue(const IdentifyQueue&) = delete;
    IdentifyQueue& operator=(const IdentifyQueue&) = delete;

    // From one thread only (the packet thread).
    void request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) override;

    // An eventfd, readable while answers wait; takeAnswers() reads it empty
    // (and joins the lanes that ended). From the thread that calls request().
    [[nodiscard]] int readyFd() const { return ready; }
    [[nodiscard]] std::vector<Answer> takeAnswers();

private:
    struct Lane;
    void serve(Lane& lane);
    void answerNow(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow);
    void wake();

    IdentifyThread::MakeLookup makeLookup;
    std::chrono::milliseconds deadline;
    std::shared_ptr<ThreadBudget> budget;
    std::chrono::milliseconds idleFor;
    std::mutex lock;  // guards every lane's jobs and `ended`, `stopping` and `answers`
    bool stopping = false;
    std::vector<Answer> answers;
    // Changed by request() and takeAnswers() only (one thread).
    std::unordered_map<UserId, std::unique_ptr<Lane>> lanes;
    int ready = -1;
};

}  // namespace norvane
