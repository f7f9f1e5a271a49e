#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/FilterFlow.h"
#include "platform/Log.h"

struct mnl_socket;

namespace norvane {

// One netfilter queue read through libnetfilter_queue's netlink interface.
// Every queued packet gets exactly one verdict: accept, with the packet mark's
// filter bits set only when the handler asks for bits (a drop); otherwise the
// packet's mark is left exactly as it was. The handler may hold a packet
// instead (its verdict waits for something that takes time, such as naming its
// flow's application): the loop goes on with other packets, and the held one
// is answered later with answer(), on the loop's thread. The kernel accepts packets itself
// when the queue is full (fail open); an overrun of the socket buffer
// (ENOBUFS, or a gap in the packet ids) is logged, at most once a minute with
// a count, and read past, never a stall.
class NetfilterQueue {
public:
    struct Packet {
        std::span<const std::uint8_t> bytes;  // the IP packet
        std::optional<UserId> user;           // owner of the sending socket
        std::uint32_t id = 0;                 // the kernel's number for it, to answer a held packet
        std::uint32_t mark = 0;               // its mark as it was queued
    };
    // The mark bits for the packet (within NetfilterRules::markMask), 0 to
    // leave its mark alone; nothing to hold it (answer it later).
    using Handler = std::function<std::optional<std::uint32_t>(const Packet&)>;
    // A descriptor that becomes readable when held packets can be answered,
    // and what to call on the loop's thread then (it must read the descriptor
    // empty, or the loop spins).
    struct Wake {
        int fd = -1;
        std::function<void()> onReady;
    };

    NetfilterQueue(std::uint16_t queue, LogSink& log);
    ~NetfilterQueue();
    NetfilterQueue(const NetfilterQueue&) = delete;
    NetfilterQueue& operator=(const NetfilterQueue&) = delete;

    // Binds the queue. When another process holds it (an older filter still
    // serving while its replacement starts), binds its partner number
    // instead (the number with its lowest bit flipped): the two filters then
    // run side by side until the older one stops. False with the reason in
    // `error`.
    bool open(std::string& error);
    // The queue number bound.
    [[nodiscard]] std::uint16_t number() const { return queue; }
    // Whether another process held one of the two numbers when this one was
    // bound: a filter still serving, whose packet rules are to be taken over.
    [[nodiscard]] bool anotherFilterRuns() const { return otherRuns; }
    // Hands each packet to the handler and sends its verdict, and calls onTick
    // about every tickEvery, until `stopFd` becomes readable (true) or the
    // queue cannot be read any more (false, logged: the caller must then close
    // the queue so that it is bypassed, rather than leave packets waiting).
    bool run(int stopFd, const Handler& handler, const std::function<void()>& onTick,
             std::chrono::milliseconds tickEvery, const std::vector<Wake>& wakes);
    // The verdict of a packet the handler held: `mark` is the packet's mark
    // when it was queued, `bits` as the handler would have answered. On the
    // thread that runs the loop (or after it ended), once per held packet.
    void answer(std::uint32_t id, std::uint32_t mark, std::uint32_t bits);

    static constexpr std::chrono::minutes overrunReportInterval{1};

private:
    bool sendConfig(std::uint8_t command, std::string& error);
    void verdict(std::uint32_t id, std::optional<std::uint32_t> mark);
    void reportOverrun(std::chrono::steady_clock::time_point now);

    std::uint16_t queue;
    bool otherRuns = false;
    int lastError = 0;  // of the last failed sendConfig
    Logger filterLog;
    mnl_socket* socket = nullptr;
    std::uint32_t portId = 0;
    std::uint64_t overruns = 0;
    std::optional<std::chrono::steady_clock::time_point> lastOverrunReport;
};

}  // namespace norvane
