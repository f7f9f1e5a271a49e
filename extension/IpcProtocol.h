#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace norvane::ipc {

// The messages between the application and the filter. Each side keeps its
// own copy of this contract; the text of the keys and names is the contract.
//
// FilterExtensionProtocol (served by the filter):
//   app -> filter  {"message": "register:", "id": N}
//   filter -> app  {"reply": N, "value": true}
// FilterAppProtocol (served by the application), one-way:
//   filter -> app  {"message": "blocked:", "host": "example.com"}

inline constexpr const char* registerMessage = "register:";
inline constexpr const char* blockedMessage = "blocked:";

inline Json registerCall(long id) { return {{"message", registerMessage}, {"id", id}}; }
inline Json reply(const Json& id, bool value) { return {{"reply", id}, {"value", value}}; }
inline Json blockedCall(const std::string& host) { return {{"message", blockedMessage}, {"host", host}}; }

// The method a message calls, or nothing when it is not a call.
inline std::optional<std::string> messageName(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto name = message.find("message");
    if (name == message.end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

}  // namespace norvane::ipc
