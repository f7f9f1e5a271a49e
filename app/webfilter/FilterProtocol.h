#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"
#include "platform/JsonMembers.h"

namespace norvane::filterProtocol {

// The application's copy of the messages it exchanges with the web filter.
// The key and method texts are the contract; the filter keeps its own copy.
//
// FilterExtensionProtocol, served by the filter:
//   app -> filter  {"message": "register:", "id": N}
//   filter -> app  {"reply": N, "value": true}
// FilterAppProtocol, served by the application, one-way:
//   filter -> app  {"message": "blocked:", "host": "example.com"}

inline Json registerCall(long id) { return {{"message", "register:"}, {"id", id}}; }

// The boolean of the reply to call `id`; nothing when `message` is not that
// reply. A reply whose value is not a boolean counts as NO.
inline std::optional<bool> registerReply(const Json& message, long id) {
    const Json* reply = jsonMember(message, "reply");
    if (!reply || !reply->is_number_integer() || reply->get<long>() != id) return std::nullopt;
    const Json* value = jsonMember(message, "value");
    return value && value->is_boolean() && value->get<bool>();
}

// The host of a "blocked:" call; nothing for any other message.
inline std::optional<std::string> blockedHost(const Json& message) {
    if (jsonText(message, "message") != "blocked:") return std::nullopt;
    return jsonText(message, "host");
}

}  // namespace norvane::filterProtocol
