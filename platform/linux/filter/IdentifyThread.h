#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/filter/PacketHeaders.h"
#include "platform/linux/filter/ThreadBudget.h"

namespace norvane {

// Names flows' applications on a thread of its own, so that the packet
// thread waits at most `deadline` for a name, whatever the process behind the
// socket does to /proc or its own files. A lookup that runs past the deadline
// gives nothing (the flow is then not a browser's: the filter fails open); its
// thread is left to finish on its own and a fresh one takes the next lookups.
// At most maxStuck such threads may be left at once by one IdentifyThread;
// beyond that its every lookup gives nothing until one of them ends (the
// filter keeps one per user, so that is one user's overload, not everyone's).
// Its threads come out of a ThreadBudget shared with the caller's; when none
// can be had the lookup gives nothing, as for a stuck one.
// One caller thread at a time.
class IdentifyThread {
public:
    using Lookup = std::function<std::optional<std::string>(const PacketHeaders::Tuple&)>;
    // Makes the lookup one thread uses for its whole life (so a left thread
    // never shares state with its successor).
    using MakeLookup = std::function<Lookup()>;

    static constexpr int maxStuck = 4;
    static constexpr std::chrono::milliseconds defaultDeadline{200};

    // No budget: one of its own, without a practical limit.
    explicit IdentifyThread(MakeLookup makeLookup, std::chrono::milliseconds deadline = defaultDeadline,
                            std::shared_ptr<ThreadBudget> budget = nullptr);
    ~IdentifyThread();
    IdentifyThread(const IdentifyThread&) = delete;
    IdentifyThread& operator=(const IdentifyThread&) = delete;

    std::optional<std::string> identify(const PacketHeaders::Tuple& flow);

private:
    struct Worker;
    std::shared_ptr<Worker> startWorker();

    MakeLookup makeLookup;
    std::chrono::milliseconds deadline;
    std::shared_ptr<ThreadBudget> budget;
    std::shared_ptr<Worker> worker;
    std::shared_ptr<int> stuckCount;  // guarded by stuckLock
    std::shared_ptr<std::mutex> stuckLock;
};

}  // namespace norvane
