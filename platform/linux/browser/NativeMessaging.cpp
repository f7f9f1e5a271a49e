#include "platform/linux/browser/NativeMessaging.h"

#include <cstdint>
#include <cstring>

namespace norvane {

std::optional<std::string> encodeNativeMessage(const Json& message) {
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (body.size() > maxNativeMessageBytes) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);  // the machine's own order
    frame.append(body);
    return frame;
}

std::optional<Json> parseBoundedJson(std::string_view text, int maxDepth) {
    bool tooDeep = false;
    const Json::parser_callback_t depthLimit = [&](int depth, Json::parse_event_t, Json&) {
        if (depth > maxDepth) tooDeep = true;
        return !tooDeep;
    };
    Json message = Json::parse(text, depthLimit, false);
    if (tooDeep || message.is_discarded()) return std::nullopt;
    return message;
}

void NativeMessageDecoder::feed(std::string_view bytes) {
    if (!failed) pending.append(bytes);
}

std::optional<Json> NativeMessageDecoder::next() {
    if (failed) return std::nullopt;
    const std::string_view rest = std::string_view(pending).substr(consumed);
    std::uint32_t length = 0;
    if (rest.size() < sizeof length) return std::nullopt;
    std::memcpy(&length, rest.data(), sizeof length);
    if (length > maxNativeMessageBytes) {
        failed = true;
        pending.clear();
        consumed = 0;
        return std::nullopt;
    }
    if (rest.size() < sizeof length + std::size_t{length}) return std::nullopt;
    auto message = parseBoundedJson(rest.substr(sizeof length, length), maxNativeMessageDepth);
    if (!message) {
        failed = true;
        pending.clear();
        consumed = 0;
        return std::nullopt;
    }
    consumed += sizeof length + length;
    if (consumed == pending.size()) {
        pending.clear();
        consumed = 0;
    } else if (consumed > maxNativeMessageBytes) {
        pending.erase(0, consumed);
        consumed = 0;
    }
    return message;
}

}  // namespace norvane
