#include "platform/linux/filter/FlowTracker.h"

namespace norvane {
namespace {

constexpr int tcpProtocol = 6;

FlowTracker::Verdict fromData(DataVerdict verdict) {
    return verdict == DataVerdict::drop ? FlowTracker::Verdict::drop : FlowTracker::Verdict::allow;
}

// Where a segment's payload starts in the stream: a SYN's own sequence number
// counts the SYN, so data it carries (TCP Fast Open) starts one after it.
std::uint32_t payloadSequence(const PacketHeaders& packet) {
    return packet.syn ? packet.sequence + 1 : packet.sequence;
}

}  // namespace

FlowTracker::FlowTracker(FlowJudge& judge, Identify identify)
    : judge(judge), identify(std::move(identify)), flows(0, TupleHash::withRandomKey()) {}

FlowTracker::Verdict FlowTracker::judgePacket(const PacketHeaders& packet, std::optional<UserId> user,
                                              SteadyTime now) {
    if (now - lastSweep >= sweepInterval) sweep(now);
    const auto found = flows.find(packet.tuple);
    if (found != flows.end()) {
        Flow& flow = found->second;
        const bool newConnection = packet.syn && !packet.ack && flow.decided != Verdict::pass;
        if (!newConnection) {
            flow.lastSeen = now;
            if (flow.decided != Verdict::pass) return flow.decided;
            return continuePeek(flow, packet);
        }
        // The same addresses and ports again, after the earlier connection ended.
        forget(found);
    }
    return startFlow(packet, user, now);
}

FlowTracker::Verdict FlowTracker::startFlow(const PacketHeaders& packet, std::optional<UserId> user,
                                            SteadyTime now) {
    Flow flow;
    flow.lastSeen = now;
    FilterFlow& d = flow.description;
    d.isSocketFlow = true;
    d.socketProtocol = packet.tuple.protocol;
    d.remotePort = std::to_string(packet.tuple.remotePort);
    // The packet carries no name: the address literal is the only one, so TCP
    // flows under a rule are peeked and named from their first bytes.
    d.remoteHostname = packet.remoteAddressText();
    d.user = user;
    d.sourceApplication = [identify = identify, tuple = packet.tuple]() -> std::optional<std::string> {
        return identify ? identify(tuple) : std::nullopt;
    };

    switch (judge.handleNewFlow(d)) {
        case NewFlowVerdict::allow: return Verdict::allow;
        case NewFlowVerdict::drop: return Verdict::drop;
        case NewFlowVerdict::peek: break;
    }
    // Only TCP has a stream to peek at; anything else fails open. Only a user's
    // flows are peeked (rules are per user), so a peeked flow has an owner.
    if (packet.tuple.protocol != tcpProtocol || !user) return Verdict::allow;
    const auto kept = flowsPerUser.find(*user);
    // No room: this packet passes undecided and the next one asks again.
    if ((kept != flowsPerUser.end() && kept->second >= maxFlowsPerUser) || flows.size() >= maxFlows)
        return Verdict::pass;
    flow.user = *user;
    flow.peek = std::make_unique<PeekBuffer>(payloadSequence(packet));
    ++flowsPerUser[*user];
    auto& stored = flows.emplace(packet.tuple, std::move(flow)).first->second;
    return continuePeek(stored, packet);
}

FlowTracker::Verdict FlowTracker::continuePeek(Flow& flow, const PacketHeaders& packet) {
    if (!packet.payload.empty()) flow.peek->add(payloadSequence(packet), packet.payload);
    const bool ending = packet.fin || packet.rst;
    if (!flow.peek->complete() && !ending) return Verdict::pass;
    // The connection may end before its first bytes are whole: judge what came.
    flow.decided = flow.peek->bytes().empty() ? Verdict::allow
                                              : fromData(judge.handleOutboundData(flow.description, flow.peek->bytes()));
    flow.peek.reset();
    return flow.decided;
}

void FlowTracker::forget(std::unordered_map<PacketHeaders::Tuple, Flow, TupleHash>::iterator flow) {
    const auto count = flowsPerUser.find(flow->second.user);
    if (count != flowsPerUser.end() && --count->second == 0) flowsPerUser.erase(count);
    flows.erase(flow);
}

void FlowTracker::sweep(SteadyTime now) {
    lastSweep = now;
    for (auto it = flows.begin(); it != flows.end();) {
        const Flow& flow = it->second;
        const auto limit = flow.decided == Verdict::pass ? SteadyTime::duration(peekTimeout)
                                                         : SteadyTime::duration(decidedLinger);
        const auto next = std::next(it);
        if (now - flow.lastSeen > limit) forget(it);
        it = next;
    }
}

}  // namespace norvane
