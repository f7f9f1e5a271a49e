#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace norvane {

// Native messaging, the browsers' way of talking to a program they start: on
// its standard input and output, each message is a 32-bit length in the
// machine's own byte order, then that many bytes of UTF-8 JSON.
//
// Browsers send up to 4 GB and accept up to 1 MB; this host takes and gives
// at most maxNativeMessageBytes either way (its messages are an address and a
// few words), so a longer length breaks the stream before anything of it is
// buffered.
inline constexpr std::size_t maxNativeMessageBytes = 1 << 20;
inline constexpr int maxNativeMessageDepth = 16;

// The frame of a message; nothing when its JSON would be longer than the limit.
std::optional<std::string> encodeNativeMessage(const Json& message);

// Cuts the bytes from the browser into messages. Bytes arrive in any pieces;
// a length over the limit, JSON that does not parse or nests deeper than
// maxNativeMessageDepth breaks the stream for good.
class NativeMessageDecoder {
public:
    void feed(std::string_view bytes);
    // The next whole message, or nothing yet (or ever, once broken()).
    std::optional<Json> next();
    [[nodiscard]] bool broken() const { return failed; }
    // Bytes received and not yet given out as messages.
    [[nodiscard]] std::size_t buffered() const { return pending.size() - consumed; }

private:
    std::string pending;
    std::size_t consumed = 0;
    bool failed = false;
};

// Parses one message's JSON text with the depth limit; nothing when it is not
// JSON or nests too deeply.
std::optional<Json> parseBoundedJson(std::string_view text, int maxDepth);

}  // namespace norvane
