#include "platform/linux/filter/FlowTracker.h"

#include <utility>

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

// Thrown through the judge when it asks for a name that is not known yet: the
// verdict stops before it has done anything (logged, reported), and is made
// again once the name is there. Not a std::exception, so that nothing in the
// judge that handles its own errors can take it for one of them.
struct NameNeeded {};

// The judge's answer, or nothing when it needs the flow's name first.
template <typename Ask>
auto unlessNameNeeded(Ask&& ask) -> std::optional<decltype(ask())> {
    try {
        return ask();
    } catch (const NameNeeded&) {
        return std::nullopt;
    }
}

}  // namespace

FlowTracker::FlowTracker(FlowJudge& judge, FlowNamer& namer, HasRules hasRules)
    : judge(judge), namer(namer), hasRules(std::move(hasRules)), flows(0, TupleHash::withRandomKey()) {}

FlowTracker::Verdict FlowTracker::judgePacket(const PacketHeaders& packet, std::optional<UserId> user,
                                              SteadyTime now, Tag tag) {
    if (now - lastSweep >= sweepInterval) sweep(now);
    const auto found = flows.find(packet.tuple);
    if (found != flows.end()) {
        Flow& flow = found->second;
        const bool newConnection = packet.syn && !packet.ack && flow.decided != Verdict::pass;
        if (!newConnection) {
            flow.lastSeen = now;
            if (flow.decided != Verdict::pass) return flow.decided;
            if (flow.naming) return hold(flow, packet, tag) ? Verdict::hold : Verdict::pass;
            return continuePeek(flow, packet, tag);
        }
        // The same addresses and ports again, after the earlier connection ended.
        forget(found);
    }
    return startFlow(packet, user, now, tag);
}

FlowTracker::Verdict FlowTracker::startFlow(const PacketHeaders& packet, std::optional<UserId> user,
                                            SteadyTime now, Tag tag) {
    // No rule of the user's can apply: not a mark, not a table entry.
    if (!user || !hasRules(*user)) return Verdict::pass;
    Flow flow;
    flow.lastSeen = now;
    flow.user = *user;
    flow.name = std::make_shared<Name>();
    FilterFlow& d = flow.description;
    d.isSocketFlow = true;
    d.socketProtocol = packet.tuple.protocol;
    d.remotePort = std::to_string(packet.tuple.remotePort);
    // The packet carries no name: the address literal is the only one, so TCP
    // flows under a rule are peeked and named from their first bytes.
    d.remoteHostname = packet.remoteAddressText();
    d.user = user;
    d.sourceApplication = [name = flow.name]() -> std::optional<std::string> {
        if (!name->known) throw NameNeeded{};
        return name->value;
    };

    auto verdict = unlessNameNeeded([&] { return judge.handleNewFlow(d); });
    if (!verdict) {
        const auto naming = namingPerUser.find(*user);
        const bool budget = naming == namingPerUser.end() || naming->second < maxNamingPerUser;
        if (budget && hasRoom(*user)) {
            if (packet.tuple.protocol == tcpProtocol) flow.peek = std::make_unique<PeekBuffer>(payloadSequence(packet));
            ++flowsPerUser[*user];
            Flow& stored = flows.emplace(packet.tuple, std::move(flow)).first->second;
            startNaming(stored, packet.tuple, false);
            hold(stored, packet, tag);
            return Verdict::hold;
        }
        // No lookup to spare for this user (or no room). TCP passes undecided:
        // its next packet asks again, and its first bytes are judged before
        // they all pass. Anything else is judged now as a flow whose
        // application cannot be told (its QUIC is dropped).
        if (packet.tuple.protocol == tcpProtocol) return Verdict::pass;
        flow.name->known = true;
        verdict = judge.handleNewFlow(d);
    }
    switch (*verdict) {
        case NewFlowVerdict::allow: return Verdict::allow;
        case NewFlowVerdict::drop: return Verdict::drop;
        case NewFlowVerdict::peek: break;
    }
    // A datagram flow that asks for its bytes (DNS) has each datagram judged
    // on its own and nothing kept: a drop is the flow's, anything else lets
    // this datagram pass and the next one is asked about again.
    if (packet.tuple.protocol != tcpProtocol) {
        const auto data = unlessNameNeeded([&] { return judge.handleOutboundData(d, packet.payload); });
        return data && *data == DataVerdict::drop ? Verdict::drop : Verdict::pass;
    }
    // No room: this packet passes undecided and the next one asks again.
    if (!hasRoom(*user)) return Verdict::pass;
    flow.peek = std::make_unique<PeekBuffer>(payloadSequence(packet));
    ++flowsPerUser[*user];
    auto& stored = flows.emplace(packet.tuple, std::move(flow)).first->second;
    return continuePeek(stored, packet, tag);
}

FlowTracker::Verdict FlowTracker::continuePeek(Flow& flow, const PacketHeaders& packet, Tag tag) {
    if (!packet.payload.empty()) flow.peek->add(payloadSequence(packet), packet.payload);
    const bool ending = packet.fin || packet.rst;
    if (!flow.peek->complete() && !ending) return Verdict::pass;
    // The connection may end before its first bytes are whole: judge what came.
    const Verdict verdict = judgePeeked(flow, packet.tuple);
    if (verdict == Verdict::hold) hold(flow, packet, tag);
    return verdict;
}

FlowTracker::Verdict FlowTracker::judgePeeked(Flow& flow, const PacketHeaders::Tuple& tuple) {
    if (flow.peek->bytes().empty()) {
        flow.decided = Verdict::allow;
    } else {
        auto verdict = unlessNameNeeded([&] { return judge.handleOutboundData(flow.description, flow.peek->bytes()); });
        if (!verdict) {
            // No lookup to spare: this packet passes undecided and the flow's
            // next one asks again (judged without the name, a browser would
            // be allowed past allowOnly for good).
            return startNaming(flow, tuple, true) ? Verdict::hold : Verdict::pass;
        }
        flow.decided = fromData(*verdict);
    }
    flow.peek.reset();
    return flow.decided;
}

bool FlowTracker::hold(Flow& flow, const PacketHeaders& packet, Tag tag) {
    if (flow.naming->held.size() >= maxHeldPerFlow) return false;
    // The bytes of held packets count for the peek that may follow the name.
    if (flow.peek && !packet.payload.empty()) flow.peek->add(payloadSequence(packet), packet.payload);
    if (packet.fin || packet.rst) flow.ended = true;
    flow.naming->held.push_back(tag);
    return true;
}

bool FlowTracker::startNaming(Flow& flow, const PacketHeaders::Tuple& tuple, bool forData) {
    std::size_t& naming = namingPerUser[flow.user];
    if (naming >= maxNamingPerUser) return false;
    ++naming;
    flow.naming = Naming{++lastTicket, forData, {}};
    namer.request(flow.user, flow.naming->ticket, tuple);
    return true;
}

bool FlowTracker::hasRoom(UserId user) const {
    const auto kept = flowsPerUser.find(user);
    return (kept == flowsPerUser.end() || kept->second < maxFlowsPerUser) && flows.size() < maxFlows;
}

void FlowTracker::named(const PacketHeaders::Tuple& tuple, std::uint64_t ticket, std::optional<std::string> name,
                        SteadyTime now) {
    const auto found = flows.find(tuple);
    if (found == flows.end() || !found->second.naming || found->second.naming->ticket != ticket) return;
    Flow& flow = found->second;
    flow.name->known = true;
    flow.name->value = std::move(name);
    const Naming naming = std::move(*flow.naming);
    flow.naming.reset();
    if (const auto count = namingPerUser.find(flow.user); count != namingPerUser.end() && --count->second == 0)
        namingPerUser.erase(count);
    flow.lastSeen = now;

    Verdict verdict = Verdict::pass;
    try {
        if (naming.forData) {
            verdict = judgePeeked(flow, tuple);
        } else {
            switch (judge.handleNewFlow(flow.description)) {
                case NewFlowVerdict::allow: verdict = flow.decided = Verdict::allow; break;
                case NewFlowVerdict::drop: verdict = flow.decided = Verdict::drop; break;
                case NewFlowVerdict::peek:
                    if (!flow.peek) {  // only TCP is peeked; anything else fails open
                        verdict = flow.decided = Verdict::allow;
                    } else if (flow.peek->complete() || flow.ended) {
                        verdict = judgePeeked(flow, tuple);
                    }
                    break;
            }
        }
    } catch (...) {
        // Whatever went wrong, the held packets are never left waiting.
        for (const Tag tag : naming.held) released.push_back({tag, Verdict::pass, tuple});
        forget(found);
        return;
    }
    if (verdict != Verdict::pass) flow.peek.reset();
    for (const Tag tag : naming.held) released.push_back({tag, verdict, tuple});
}

std::vector<FlowTracker::Released> FlowTracker::takeReleased() { return std::exchange(released, {}); }

std::vector<FlowTracker::Released> FlowTracker::releaseAll() {
    for (auto it = flows.begin(); it != flows.end();) {
        const auto next = std::next(it);
        if (it->second.naming) forget(it);
        it = next;
    }
    return takeReleased();
}

void FlowTracker::forget(Table::iterator flow) {
    if (const auto& naming = flow->second.naming) {
        // Given up without a name: what was held passes, as when nothing judges.
        for (const Tag tag : naming->held) released.push_back({tag, Verdict::pass, flow->first});
        const auto count = namingPerUser.find(flow->second.user);
        if (count != namingPerUser.end() && --count->second == 0) namingPerUser.erase(count);
    }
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
