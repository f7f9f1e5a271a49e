#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    // Whose flows reach the queue at all (those of users with rules); before
    // start or after. Any thread.
    bool judgeUsers(std::set<UserId> users) { return rules.setUsers(std::move(users)); }

private:
    // Nothing: held.
    std::optional<std::uint32_t> markFor(const NetfilterQueue::Packet& packet);
    // The packet's mark bits for a verdict, with the connection's mark set to it.
    std::uint32_t bitsFor(FlowTracker::Verdict verdict, const PacketHeaders::Tuple& flow);
    void answerNamed();
    void answerReleased(const std::vector<FlowTracker::Released>& released);

    Logger filterLog;
    std::unique_ptr<NetfilterQueue> queue;
    NetfilterRules rules;
    IdentifyQueue applications;
    FlowTracker tracker;
    ConntrackMarks marks;
    int stopFd = -1;
    std::thread thread;
};

}  // namespace norvane
