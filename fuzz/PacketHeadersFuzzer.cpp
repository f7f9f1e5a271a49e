// Any bytes as a queued packet: the header parser reads only within them, and
// what it answers lies within them too.
#include <cstdlib>
#include <vector>

#include "platform/linux/filter/PacketHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so any read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto packet = norvane::PacketHeaders::parse(bytes);
    if (!packet) return 0;
    const auto* begin = bytes.data();
    const auto* end = bytes.data() + bytes.size();
    if (!packet->payload.empty() && (packet->payload.data() < begin || packet->payload.data() + packet->payload.size() > end))
        std::abort();
    if (packet->tuple.protocol != 6 && packet->tuple.protocol != 17) std::abort();
    if (packet->remoteAddressText().empty()) std::abort();
    const norvane::TupleHash keyed{1, 2};
    if (keyed(packet->tuple) != keyed(packet->tuple)) std::abort();
    return 0;
}
