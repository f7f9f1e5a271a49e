#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Json.h"

namespace norvane {

// Messages on a local IPC stream: a 4-byte big-endian length, then that many
// bytes of compact UTF-8 JSON.
inline constexpr std::size_t maxIpcMessageBytes = 1 << 20;
// Deeper nesting than this breaks the stream: no message of the protocol is
// more than a few levels deep, and a deep one costs stack wherever it is walked.
inline constexpr int maxIpcMessageDepth = 16;

std::string encodeIpcFrame(const Json& message);

// Cuts a byte stream into messages. Bytes arrive in any pieces; a frame longer
// than maxIpcMessageBytes, nested deeper than maxIpcMessageDepth or holding
// invalid JSON breaks the stream for good (the connection is then closed).
class IpcFrameDecoder {
public:
    void feed(std::string_view bytes) { pending.append(bytes); }
    // The next whole message, or nothing yet (or ever, once broken()).
    std::optional<Json> next();
    [[nodiscard]] bool broken() const { return failed; }

private:
    std::string pending;
    std::size_t consumed = 0;
    bool failed = false;
};

}  // namespace norvane
