#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/FilterFlow.h"
#include "platform/Log.h"

namespace norvane {

// The packet-filter rules that feed the filter's queue, for IPv4 and IPv6,
// in chains of their own (NORVANE_WEBFILTER in the mangle and filter tables):
//  - only the first packets of each new outbound TCP/UDP connection of a
//    user the filter judges (setUsers: those with rules) are queued, with
//    --queue-bypass: while no process reads the queue, traffic passes (the
//    filter fails open). Everyone else's traffic never reaches the queue, so
//    nobody without rules can fill it (a full queue lets packets pass
//    unjudged, everyone's alike);
//  - a judged user's DNS datagrams (UDP port 53) are all queued, however
//    many a socket sends: each query is judged on its own and none gets a
//    verdict in the mark unless refused;
//  - each judged user has a bucket of their own into the queue (userRate
//    packets a second, userBurst at once); what a user sends beyond it is
//    dropped, that user's alone: one user flooding cannot fill the queue for
//    the others, nor slip their own traffic past their rules by flooding.
//    TCP sends a dropped packet again; far above what browsing needs;
//  - a flow's verdict lives in its connection's mark, in markMask only
//    (allowMark / dropMark); a connection with a verdict never reaches the
//    queue again. Flows the filter leaves alone (their user has no rule) get
//    no verdict, so their first queuedPackets packets all pass through the
//    queue unchanged. Packet marks are never restored from it or changed, except
//    the one packet a drop verdict marks so that it is rejected here: packet
//    marks steer policy routing, and an allowed flow must route as if the
//    filter were not there;
//  - reply packets are let through before any mark-based reject (or the reset
//    of a blocked connection would itself be rejected);
//  - dropped TCP gets a reset and dropped UDP an ICMP port unreachable, so
//    clients fail fast.
// The users' chain ends with a rule that only names the queue it feeds (a
// comment), so a filter replaced by another can tell its rules are no longer
// its own and leaves them alone.
// Rules are changed with iptables/ip6tables (the nft back end where the kernel
// has it), found at fixed absolute paths and run directly with fixed arguments
// and a fixed environment, never through a shell or the caller's PATH.
class NetfilterRules {
public:
    static constexpr std::uint32_t markMask = 0x60000000;
    static constexpr std::uint32_t allowMark = 0x20000000;
    static constexpr std::uint32_t dropMark = 0x40000000;
    // Packets of a connection that can reach the queue, in its original direction.
    static constexpr int queuedPackets = 20;
    // One user's bucket into the queue: together well below the queue's
    // length for many users at once, since the filter empties it far faster.
    static constexpr int userRate = 1000;
    static constexpr int userBurst = 2000;

    NetfilterRules(std::uint16_t queue, LogSink& log);

    // The queue the rules feed (the one the filter bound); before install.
    void setQueue(std::uint16_t number) { queue = number; }
    // Replaces any rules left by an earlier run. False (with the reason in the
    // log) when a rule cannot be added; what was added is removed again.
    // Taking over from a filter that still runs (a reinstall): its rules stay
    // as they are, feeding it, until takeOver(); the rules are built afresh
    // only if they are not all there.
    bool install(bool takeOver = false);
    // Rewrites the users' part, in one step per family, to feed this
    // filter's queue: from then on the filter that ran before gets nothing.
    // Nothing to do unless install() was told to take over.
    bool takeOver();
    // At stop: removes the rules, unless another filter has taken them over
    // since (they feed its queue now and must stay).
    void release();
    // The users whose flows are queued from now on (all others pass
    // unqueued). Replaces the per-user rules in one step per address family
    // when installed; otherwise kept for install(). Any thread.
    bool setUsers(std::set<UserId> users);
    // Whether the jumps into our chains are all still in place (a firewall
    // reload may have flushed them).
    bool installed();
    // Removes the chains and the jumps to them; safe to repeat.
    void remove();

    // The iptables program of that name in the system's own folders, or empty.
    static std::string programPath(const char* name);

private:
    // `input`, when given, is the program's standard input.
    bool run(const char* program, const std::vector<std::string>& arguments, bool quiet = false,
             const std::string* input = nullptr);
    bool installFor(const char* program, bool ipv6);
    void removeFor(const char* program);
    bool writeUsers(const char* restoreProgram);
    // Whether the users' rules still feed this filter's queue (their last
    // rule names it), with `lock` held.
    bool ownsUsers();

    std::mutex lock;  // serialises every change; guards `users` and `present`
    std::set<UserId> users;
    bool present = false;  // installed by us (a reload may have removed it since)
    bool handOverPending = false;  // the users' part still feeds the filter before us
    std::uint16_t queue;
    Logger filterLog;
};

}  // namespace norvane
