#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/FilterFlow.h"
#include "platform/Log.h"
#include "platform/linux/filter/FlowTracker.h"
#include "platform/linux/filter/NetfilterQueue.h"
#include "platform/linux/filter/NetfilterRules.h"
#include "platform/linux/filter/SourceApplications.h"

namespace norvane {

// The machine's traffic as flows for a FlowJudge: binds the netfilter queue,
// installs the rules that feed it, and answers every queued packet on a thread
// of its own through a FlowTracker. Stopping removes the rules; if the process
// dies instead, the rules stay but the queue is bypassed, so traffic passes.
class PacketFilter {
public:
    PacketFilter(std::uint16_t queue, FlowJudge& judge, LogSink& log);
    ~PacketFilter();

    // False with the reason in `error`; nothing is left installed then.
    bool start(std::string& error);
    // Safe to repeat.
    void stop();

private:
    std::uint32_t markFor(const NetfilterQueue::Packet& packet);

    Logger filterLog;
    NetfilterQueue queue;
    NetfilterRules rules;
    SourceApplications applications;
    FlowTracker tracker;
    int stopFd = -1;
    std::thread thread;
};

}  // namespace norvane
