#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/FilterFlow.h"
#include "platform/linux/filter/PacketHeaders.h"
#include "platform/linux/filter/PeekBuffer.h"

namespace norvane {

// Turns the queued packets of new connections into flow verdicts: the first
// packet of a flow asks the judge for a new-flow verdict; a peeked TCP flow
// gathers its first outbound bytes and asks for the data verdict once they are
// complete. The packet filter remembers a final verdict in the connection's
// mark, so a decided flow stops reaching the queue.
//
// Only flows still waiting for their first bytes are kept (and, briefly, such
// flows once decided, for their packets in flight): a flow decided at its
// first packet, which is every flow of a user without rules and every UDP
// flow, leaves nothing behind. Each user may have maxFlowsPerUser flows kept,
// all users together maxFlows; a flow that finds no room is let through
// undecided (pass, not a final allow), so its next packet asks again. Expired
// flows are swept once per sweepInterval, never because the table is full.
// The table's hash is keyed with a secret, so nobody can choose colliding
// flows. Used from the queue's one thread.
class FlowTracker {
public:
    // pass: let this packet through and keep watching the flow;
    // allow / drop: the flow's final verdict, for this packet and the rest.
    enum class Verdict { pass, allow, drop };

    using Identify = std::function<std::optional<std::string>(const PacketHeaders::Tuple&)>;
    using SteadyTime = std::chrono::steady_clock::time_point;

    // `identify` names the application behind a local socket; it is called
    // only when a verdict depends on it.
    FlowTracker(FlowJudge& judge, Identify identify);

    // `user` is the owner of the sending socket, when the kernel knows it.
    Verdict judgePacket(const PacketHeaders& packet, std::optional<UserId> user, SteadyTime now);

    [[nodiscard]] std::size_t size() const { return flows.size(); }

    // Decided flows are kept this long after their last packet, for packets in
    // flight; flows still peeking are given up (allowed) after peekTimeout.
    static constexpr std::chrono::seconds decidedLinger{10};
    static constexpr std::chrono::seconds peekTimeout{120};
    static constexpr std::chrono::seconds sweepInterval{1};
    static constexpr std::size_t maxFlowsPerUser = 4096;
    static constexpr std::size_t maxFlows = 1 << 16;

private:
    struct Flow {
        FilterFlow description;
        std::unique_ptr<PeekBuffer> peek;  // while the flow waits for its first bytes
        Verdict decided = Verdict::pass;
        SteadyTime lastSeen;
        UserId user = 0;
    };

    Verdict startFlow(const PacketHeaders& packet, std::optional<UserId> user, SteadyTime now);
    Verdict continuePeek(Flow& flow, const PacketHeaders& packet);
    void forget(std::unordered_map<PacketHeaders::Tuple, Flow, TupleHash>::iterator flow);
    void sweep(SteadyTime now);

    FlowJudge& judge;
    Identify identify;
    std::unordered_map<PacketHeaders::Tuple, Flow, TupleHash> flows;
    std::unordered_map<UserId, std::size_t> flowsPerUser;
    SteadyTime lastSweep{};
};

}  // namespace norvane
