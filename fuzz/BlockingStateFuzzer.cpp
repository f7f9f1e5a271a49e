// Stored bytes of the blocking state, whatever they are, load as a valid state
// or the default one; a loaded state always writes back and reloads unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/blocking/BlockingState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = norvane::decodeBlockingState(bytes);
    if (!state) return 0;
    const auto again = norvane::encodeBlockingState(*state);
    // Decoded text is valid UTF-8 and numbers are finite, so it always encodes.
    if (!again) std::abort();
    const auto back = norvane::decodeBlockingState(*again);
    if (!back || !(*back == *state)) std::abort();
    return 0;
}
