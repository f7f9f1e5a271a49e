#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/FilterFlow.h"
#include "platform/Log.h"

struct mnl_socket;

namespace norvane {

// One netfilter queue read through libnetfilter_queue's netlink interface.
// Every queued packet gets exactly one verdict: accept, with the packet mark's
// filter bits set only when the handler asks for bits (a drop); otherwise the
// packet's mark is left exactly as it was. The kernel accepts packets itself
// when the queue is full (fail open); an overrun of the socket buffer
// (ENOBUFS, or a gap in the packet ids) is logged, at most once a minute with
// a count, and read past, never a stall.
class NetfilterQueue {
public:
    struct Packet {
        std::span<const std::uint8_t> bytes;  // the IP packet
        std::optional<UserId> user;           // owner of the sending socket
    };
    // The mark bits for the packet (within NetfilterRules::markMask), 0 to
    // leave its mark alone.
    using Handler = std::function<std::uint32_t(const Packet&)>;

    NetfilterQueue(std::uint16_t queue, LogSink& log);
    ~NetfilterQueue();
    NetfilterQueue(const NetfilterQueue&) = delete;
    NetfilterQueue& operator=(const NetfilterQueue&) = delete;

    // Binds the queue. False with the reason in `error`.
    bool open(std::string& error);
    // Hands each packet to the handler and sends its verdict, and calls onTick
    // about every tickEvery, until `stopFd` becomes readable (true) or the
    // queue cannot be read any more (false, logged: the caller must then close
    // the queue so that it is bypassed, rather than leave packets waiting).
    bool run(int stopFd, const Handler& handler, const std::function<void()>& onTick = {},
             std::chrono::milliseconds tickEvery = std::chrono::seconds(1));

    static constexpr std::chrono::minutes overrunReportInterval{1};

private:
    bool sendConfig(std::uint8_t command, std::string& error);
    void verdict(std::uint32_t id, std::optional<std::uint32_t> mark);
    void reportOverrun(std::chrono::steady_clock::time_point now);

    std::uint16_t queue;
    Logger filterLog;
    mnl_socket* socket = nullptr;
    std::uint32_t portId = 0;
    std::uint64_t overruns = 0;
    std::optional<std::chrono::steady_clock::time_point> lastOverrunReport;
};

}  // namespace norvane
