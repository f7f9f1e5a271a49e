#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>
#include <optional>
#include <string>
#include <thread>

#include "platform/FilterFlow.h"
#include "platform/Log.h"
#include "platform/linux/filter/ConntrackMarks.h"
#include "platform/linux/filter/FlowTracker.h"
#include "platform/linux/filter/IdentifyQueue.h"
#include "platform/linux/filter/NetfilterQueue.h"
#include "platform/linux/filter/NetfilterRules.h"

namespace norvane {

// The machine's traffic as flows for a FlowJudge: binds the netfilter queue,
// installs the rules that feed it, and answers every queued packet on a thread
// of its own through a FlowTracker. A packet whose verdict waits for its
// flow's application to be named is held while that user's lane of an
// IdentifyQueue names it; the thread answers other packets meanwhile. Stopping
// removes the rules (and lets held packets through); if the process dies
// instead, the rules stay but the queue is bypassed, so traffic passes.
class PacketFilter {
public:
    // `hasRules` tells whose flows are judged at all (see FlowTracker).
    PacketFilter(std::uint16_t queue, FlowJudge& judge, FlowTracker::HasRules hasRules, LogSink& log);
    ~PacketFilter();

    // Called on the packet thread about every tickEvery while it turns (the
    // service manager's watchdog is fed from here, so a stuck packet thread
    // gets the process restarted). Set before start.
    std::function<void()> onTick;
    std::chrono::milliseconds tickEvery{1000};
    // Called once, on the packet thread, when the queue cannot be read any
    // more; the queue is closed first, so traffic bypasses it. Set before start.
    std::function<void()> onFailure;

    // False with the reason in `error`; nothing is left installed then.
    bool start(std::string& error);
    // Puts the packet rules back when something (a firewall reload) removed
    // them; false when they were missing. Any thread but the packet thread.
    bool keepRules();
    // Safe to repeat.
    void stop();
    // Whose flows reach the queue at all (those of users with rules, and
    // those whose rules are still awaited); before start or after. Any thread.
    bool judgeUsers(std::set<UserId> users);

    // Before start: the users whose rules are still to be read (at start-up,
    // those with a folder of their own). Their flows reach the queue at once,
    // and each packet of theirs waits there until that user's own rules are
    // read (rulesRead) or everyone's are (allRulesRead), so nobody's blocked
    // site is reachable while the filter starts. Bounded: at most `deadline`
    // from start (then they pass unjudged, logged), and maxWaitingPerUser
    // packets of one user, maxWaiting in all (beyond: passed, logged once).
    void expectRules(std::set<UserId> users, std::chrono::milliseconds deadline);
    // The user's rules were read; `withRules` are all users with rules now.
    // Any thread.
    void rulesRead(UserId user, std::set<UserId> withRules);
    // Every awaited user's rules were read. Any thread.
    void allRulesRead(std::set<UserId> withRules);
    // When another filter was running at start: from now on the packets
    // reach this filter, not that one (until then they went on reaching it).
    // Once every user's rules are read. Any thread but the packet thread.
    bool takeOverRules() { return rules.takeOver(); }
    // Whether any user's rules are still awaited (and the deadline not passed).
    [[nodiscard]] bool awaitingRules();

    static constexpr std::size_t maxWaitingPerUser = 256;
    static constexpr std::size_t maxWaiting = 4096;

private:
    // Nothing: held.
    std::optional<std::uint32_t> markFor(const NetfilterQueue::Packet& packet);
    // The packet's mark bits for a verdict, with the connection's mark set to it.
    std::uint32_t bitsFor(FlowTracker::Verdict verdict, const PacketHeaders::Tuple& flow);
    void answerNamed();
    void answerReleased(const std::vector<FlowTracker::Released>& released);
    // A packet of a user whose rules are awaited, copied to be judged later.
    struct Waiting {
        FlowTracker::Tag tag = 0;
        UserId user = 0;
        std::vector<std::uint8_t> bytes;
    };
    [[nodiscard]] bool waitsForRules(UserId user);
    // False when there is no room: the packet passes.
    bool keepWaiting(const NetfilterQueue::Packet& packet, UserId user);
    // Judges the waiting packets whose user's rules are read (all of them
    // once the deadline passed). On the packet thread.
    void releaseWaiting();
    bool applyUsers();  // with pendingLock held
    void wakeSettled();

    Logger filterLog;
    std::unique_ptr<NetfilterQueue> queue;
    NetfilterRules rules;
    IdentifyQueue applications;
    FlowTracker tracker;
    ConntrackMarks marks;
    int stopFd = -1;
    std::thread thread;

    std::mutex pendingLock;  // guards pending, judged and holdOver
    std::set<UserId> pending;
    std::set<UserId> judged;
    bool holdOver = false;
    std::chrono::milliseconds holdFor{0};
    int settledFd = -1;   // readable when some user's rules were read
    int deadlineFd = -1;  // a timer: the hold's deadline
    // The packet thread's.
    std::vector<Waiting> waiting;
    std::unordered_map<UserId, std::size_t> waitingPerUser;
    bool overflowLogged = false;
};

}  // namespace norvane
