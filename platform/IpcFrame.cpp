#include "platform/IpcFrame.h"

namespace norvane {

std::string encodeIpcFrame(const Json& message) {
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame.push_back(static_cast<char>(n >> 24));
    frame.push_back(static_cast<char>(n >> 16));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
    frame.append(body);
    return frame;
}

std::optional<Json> IpcFrameDecoder::next() {
    if (failed) return std::nullopt;
    const std::string_view rest = std::string_view(pending).substr(consumed);
    if (rest.size() < 4) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(rest[i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (length > maxIpcMessageBytes) {
        failed = true;
        return std::nullopt;
    }
    if (rest.size() < 4 + std::size_t{length}) return std::nullopt;
    bool tooDeep = false;
    // The parser itself keeps its nesting on the heap; the callback stops a
    // deep document before anything walks it recursively.
    const Json::parser_callback_t depthLimit = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > maxIpcMessageDepth) tooDeep = true;
        return !tooDeep;
    };
    Json message = Json::parse(rest.substr(4, length), depthLimit, false);
    if (tooDeep || message.is_discarded()) {
        failed = true;
        return std::nullopt;
    }
    consumed += 4 + length;
    if (consumed == pending.size()) {
        pending.clear();
        consumed = 0;
    } else if (consumed > maxIpcMessageBytes) {
        pending.erase(0, consumed);
        consumed = 0;
    }
    return message;
}

}  // namespace norvane
