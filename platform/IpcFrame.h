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

std::string encodeIpcFrame(const Json& message);

// Cuts a byte stream into messages. Bytes arrive in any pieces; a frame longer
// than maxIpcMessageBytes or holding invalid JSON breaks the stream for good
// (the connection is then closed).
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
