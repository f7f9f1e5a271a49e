#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FilterFlow.h"
#include "platform/linux/filter/PacketHeaders.h"
#include "platform/linux/filter/PeekBuffer.h"

namespace norvane {

// Names the applications behind flows for a FlowTracker, off the tracker's
// thread. Every request is answered exactly once, later, by calling
// FlowTracker::named on the tracker's thread (never from inside request).
class FlowNamer {
public:
    virtual ~FlowNamer() = default;
    virtual void request(UserId user, std::uint64_t ticket, const PacketHeaders::Tuple& flow) = 0;
};

// Turns the queued packets of new connections into flow verdicts: the first
// packet of a flow asks the judge for a new-flow verdict; a peeked TCP flow
// gathers its first outbound bytes and asks for the data verdict once they are
// complete. The packet filter remembers a final verdict in the connection's
// mark, so a decided flow stops reaching the queue.
//
// Flows of a user without any rule (and of no known user) are left alone:
// every packet passes, nothing is kept, no mark is asked for.
//
// When a verdict depends on the flow's application, its packets are held
// (hold) while the namer names it, and the tracker goes on with every other
// flow meanwhile; their verdicts come out of takeReleased() once the name (or
// the news that there is none) arrives. Each user may have maxNamingPerUser
// flows waiting for a name: past that, the user's next TCP packets that need
// one pass undecided (the flow's next packet asks again), and other flows are
// judged at once as flows whose application cannot be told. So one user
// opening flows in a hurry slows and loosens only that user's own verdicts.
//
// A UDP flow whose new-flow verdict is peek (a DNS query) has each of its
// datagrams judged by the data verdict, keeping nothing: a drop is final for
// the flow, an allow lets that datagram pass (the next one is judged again).
//
// Only flows still waiting for their first bytes or a name are kept (and,
// briefly, such flows once decided, for their packets in flight): a flow
// decided at its first packet leaves nothing behind. Each user may have
// maxFlowsPerUser flows kept, all users together maxFlows; a flow that finds no
// room is let through undecided (pass, not a final allow), so its next packet
// asks again. Expired flows are swept once per sweepInterval, never because
// the table is full. The table's hash is keyed with a secret, so nobody can
// choose colliding flows. Used from one thread.
class FlowTracker {
public:
    // pass: let this packet through and keep watching the flow;
    // allow / drop: the flow's final verdict, for this packet and the rest;
    // hold: the verdict for this packet comes later, through takeReleased().
    enum class Verdict { pass, allow, drop, hold };

    using SteadyTime = std::chrono::steady_clock::time_point;
    // The caller's own name for a queued packet, handed back with its verdict.
    using Tag = std::uint64_t;
    // Whether any rule applies to the user's flows.
    using HasRules = std::function<bool(UserId)>;

    struct Released {
        Tag tag = 0;
        Verdict verdict = Verdict::pass;  // never hold
        PacketHeaders::Tuple flow;
    };

    FlowTracker(FlowJudge& judge, FlowNamer& namer, HasRules hasRules);

    // `user` is the owner of the sending socket, when the kernel knows it.
    // `tag` is kept when the packet is held.
    Verdict judgePacket(const PacketHeaders& packet, std::optional<UserId> user, SteadyTime now, Tag tag = 0);
    // The namer's answer for the request with `ticket` (nothing: the
    // application cannot be told). Answers for flows since forgotten are ignored.
    void named(const PacketHeaders::Tuple& flow, std::uint64_t ticket, std::optional<std::string> name,
               SteadyTime now);
    // The verdicts of held packets decided since the last call.
    [[nodiscard]] std::vector<Released> takeReleased();
    // Lets every held packet through (pass), when the filter stops.
    [[nodiscard]] std::vector<Released> releaseAll();

    [[nodiscard]] std::size_t size() const { return flows.size(); }

    // Decided flows are kept this long after their last packet, for packets in
    // flight; flows still peeking (or waiting for a name that never came) are
    // given up (let through) after peekTimeout.
    static constexpr std::chrono::seconds decidedLinger{10};
    static constexpr std::chrono::seconds peekTimeout{120};
    static constexpr std::chrono::seconds sweepInterval{1};
    static constexpr std::size_t maxFlowsPerUser = 4096;
    static constexpr std::size_t maxFlows = 1 << 16;
    static constexpr std::size_t maxNamingPerUser = 32;
    // More than the packet rules ever queue of one connection.
    static constexpr std::size_t maxHeldPerFlow = 32;

private:
    // The flow's application once told; asking before then interrupts the
    // verdict, which is made again when the name arrives.
    struct Name {
        bool known = false;
        std::optional<std::string> value;
    };
    // A flow whose verdict waits for its application's name.
    struct Naming {
        std::uint64_t ticket = 0;
        bool forData = false;  // the peeked bytes wait (else the new flow's verdict)
        std::vector<Tag> held;
    };
    struct Flow {
        FilterFlow description;
        std::shared_ptr<Name> name;
        std::unique_ptr<PeekBuffer> peek;  // while the flow waits for its first bytes
        std::optional<Naming> naming;
        Verdict decided = Verdict::pass;
        bool ended = false;  // a FIN or RST came while its name was awaited
        SteadyTime lastSeen;
        UserId user = 0;
    };
    using Table = std::unordered_map<PacketHeaders::Tuple, Flow, TupleHash>;

    Verdict startFlow(const PacketHeaders& packet, std::optional<UserId> user, SteadyTime now, Tag tag);
    Verdict continuePeek(Flow& flow, const PacketHeaders& packet, Tag tag);
    // The data verdict of a flow whose peek is over; hold when it needs the name first.
    Verdict judgePeeked(Flow& flow, const PacketHeaders::Tuple& tuple);
    // Keeps a packet of a flow waiting for its name; false when the flow holds
    // too many already (the packet then passes).
    bool hold(Flow& flow, const PacketHeaders& packet, Tag tag);
    // Asks the namer; false when the user has no lookup to spare.
    bool startNaming(Flow& flow, const PacketHeaders::Tuple& tuple, bool forData);
    [[nodiscard]] bool hasRoom(UserId user) const;
    // Held packets pass.
    void forget(Table::iterator flow);
    void sweep(SteadyTime now);

    FlowJudge& judge;
    FlowNamer& namer;
    HasRules hasRules;
    Table flows;
    std::unordered_map<UserId, std::size_t> flowsPerUser;
    std::unordered_map<UserId, std::size_t> namingPerUser;
    std::vector<Released> released;
    std::uint64_t lastTicket = 0;
    SteadyTime lastSweep{};
};

}  // namespace norvane
