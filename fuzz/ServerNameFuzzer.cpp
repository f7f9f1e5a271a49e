// Any first bytes of a flow: serverName reads only within them and answers a
// plain ASCII name or nothing.
#include <cstdlib>
#include <vector>

#include "extension/HostName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so any read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto name = norvane::serverName(bytes);
    if (name) {
        if (name->size() + 9 > size) std::abort();
        for (const char c : *name)
            if (static_cast<unsigned char>(c) >= 128) std::abort();
    }
    return 0;
}
