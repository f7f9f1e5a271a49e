// Any first bytes of a flow: hostHeader reads only within them and answers a
// non-empty ASCII value without a colon or a CR LF pair (a lone CR or LF is
// part of a line), or nothing.
#include <cstdlib>
#include <vector>

#include "extension/HostName.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto host = norvane::hostHeader(bytes);
    if (host) {
        if (host->empty() || host->size() > size) std::abort();
        for (const char c : *host)
            if (c == ':' || static_cast<unsigned char>(c) >= 128) std::abort();
        if (host->find("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
