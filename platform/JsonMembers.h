#pragma once
// Reading the options a page sends: a member of a dictionary, or nothing when
// the value is not a dictionary or has no such key.
#include <optional>
#include <string>
#include "platform/Json.h"

namespace norvane {

inline const Json* jsonMember(const Json& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

// The member's text; nothing when it is absent or not text.
inline std::optional<std::string> jsonText(const Json& dictionary, const char* key) {
    const auto* value = jsonMember(dictionary, key);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

}  // namespace norvane
