#include "platform/linux/filter/FlowTracker.h"

namespace norvane {
namespace {

constexpr int tcpProtocol = 6;

FlowTracker::Verdict fromData(DataVerdict verdict) {
    return verdict == DataVerdict::drop ? FlowTracker::Verdict::drop : FlowTracker::Verdict::allow;
}

}  // namespace

FlowTracker::Verdict FlowTracker::judgePacket(const PacketHeaders& packet, std::optional<UserId> user,
                                              SteadyTime now) {
    if (now - lastSweep > std::chrono::seconds(5)) sweep(now);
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
        flows.erase(found);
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
        case NewFlowVerdict::allow: flow.decided = Verdict::allow; break;
        case NewFlowVerdict::drop: flow.decided = Verdict::drop; break;
        case NewFlowVerdict::peek:
            // Only TCP has a stream to peek at; anything else fails open.
            if (packet.tuple.protocol != tcpProtocol) {
                flow.decided = Verdict::allow;
                break;
            }
            flow.peek = std::make_unique<PeekBuffer>(packet.syn ? packet.sequence + 1 : packet.sequence);
            break;
    }
    if (flows.size() >= maxFlows) {
        sweep(now);
        if (flows.size() >= maxFlows) return flow.decided == Verdict::pass ? Verdict::allow : flow.decided;
    }
    auto& stored = flows.emplace(packet.tuple, std::move(flow)).first->second;
    if (stored.decided != Verdict::pass) return stored.decided;
    return continuePeek(stored, packet);
}

FlowTracker::Verdict FlowTracker::continuePeek(Flow& flow, const PacketHeaders& packet) {
    if (!packet.payload.empty()) flow.peek->add(packet.sequence, packet.payload);
    const bool ending = packet.fin || packet.rst;
    if (!flow.peek->complete() && !ending) return Verdict::pass;
    // The connection may end before its first bytes are whole: judge what came.
    flow.decided = flow.peek->bytes().empty() ? Verdict::allow
                                              : fromData(judge.handleOutboundData(flow.description, flow.peek->bytes()));
    flow.peek.reset();
    return flow.decided;
}

void FlowTracker::sweep(SteadyTime now) {
    lastSweep = now;
    std::erase_if(flows, [&](const auto& entry) {
        const Flow& flow = entry.second;
        return now - flow.lastSeen > (flow.decided == Verdict::pass ? SteadyTime::duration(peekTimeout)
                                                                    : SteadyTime::duration(decidedLinger));
    });
}

}  // namespace norvane
