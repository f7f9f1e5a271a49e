#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/FilterFlow.h"
#include "platform/Log.h"
#include "platform/linux/filter/ConntrackMarks.h"
#include "platform/linux/filter/FlowTracker.h"
#include "platform/linux/filter/IdentifyThread.h"
#include "platform/linux/filter/NetfilterQueue.h"
#include "platform/linux/filter/NetfilterRules.h"

namespace norvane {

// The machine's traffic as flows for a FlowJudge: binds the netfilter queue,
// installs the rules that feed it, and answers every queued packet on a thread
// of its own through a FlowTracker. Stopping removes the rules; if the process
// dies instead, the rules stay but the queue is bypassed, so traffic passes.
class PacketFilter {
public:
    PacketFilter(std::uint16_t queue, FlowJudge& judge, LogSink& log);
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

private:
    std::uint32_t markFor(const NetfilterQueue::Packet& packet);

    Logger filterLog;
    std::unique_ptr<NetfilterQueue> queue;
    NetfilterRules rules;
    IdentifyThread applications;
    FlowTracker tracker;
    ConntrackMarks marks;
    int stopFd = -1;
    std::thread thread;
};

}  // namespace norvane
