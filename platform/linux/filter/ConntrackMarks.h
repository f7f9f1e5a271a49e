#pragma once
#include <cstdint>

#include "platform/linux/filter/PacketHeaders.h"

struct mnl_socket;

namespace norvane {

// Writes a flow's verdict into its connection's conntrack mark (within a
// mask, leaving every other bit as it is) over ctnetlink, without touching the
// mark of any packet: packet marks steer policy routing (a VPN's fwmark rule),
// so the filter must not change them for flows it lets through. The kernel
// only knows a connection once its first packet has left; before that the
// update finds nothing and the flow's next packet is judged again. Requests
// are not waited for; failures are read past. One thread at a time.
class ConntrackMarks {
public:
    ConntrackMarks();
    ~ConntrackMarks();
    ConntrackMarks(const ConntrackMarks&) = delete;
    ConntrackMarks& operator=(const ConntrackMarks&) = delete;

    // Sets `bits` (within `mask`) in the mark of the connection whose
    // original direction is `flow`. False when it could not even be asked.
    bool mark(const PacketHeaders::Tuple& flow, std::uint32_t bits, std::uint32_t mask);

private:
    void drainAnswers();

    mnl_socket* socket = nullptr;
    std::uint32_t sequence = 0;
};

}  // namespace norvane
