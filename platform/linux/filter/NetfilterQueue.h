#pragma once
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
// filter bits set as the handler asks. The kernel accepts packets itself when
// the queue is full (fail open), and an overrun of the socket buffer (ENOBUFS)
// is logged and read past, never a stall.
class NetfilterQueue {
public:
    struct Packet {
        std::span<const std::uint8_t> bytes;  // the IP packet
        std::optional<UserId> user;           // owner of the sending socket
    };
    // The mark bits for the packet (within NetfilterRules::markMask), 0 for none.
    using Handler = std::function<std::uint32_t(const Packet&)>;

    NetfilterQueue(std::uint16_t queue, LogSink& log);
    ~NetfilterQueue();
    NetfilterQueue(const NetfilterQueue&) = delete;
    NetfilterQueue& operator=(const NetfilterQueue&) = delete;

    // Binds the queue. False with the reason in `error`.
    bool open(std::string& error);
    // Hands each packet to the handler and sends its verdict, until `stopFd`
    // becomes readable.
    void run(int stopFd, const Handler& handler);

private:
    bool sendConfig(std::uint8_t command, std::string& error);
    void verdict(std::uint32_t id, std::uint32_t mark);

    std::uint16_t queue;
    Logger filterLog;
    mnl_socket* socket = nullptr;
    std::uint32_t portId = 0;
};

}  // namespace norvane
