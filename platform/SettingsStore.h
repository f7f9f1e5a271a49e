#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/Json.h"

namespace norvane {

// The user's persistent settings: one value per key, kept across restarts. A
// write is durable when it returns (or the failure is logged by the store): a
// crash at any moment leaves the old or the new value, never a torn one.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    [[nodiscard]] virtual std::optional<Json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, Json value) = 0;
    virtual void removeValue(std::string_view key) = 0;

    // A byte value (any bytes, not only text). Nothing when the key is absent or
    // holds something that is not a byte value.
    [[nodiscard]] std::optional<std::string> data(std::string_view key) const;
    void setData(std::string_view key, std::string_view bytes);
};

// Byte values are kept as {"data": "<base64>"} so arbitrary bytes survive a
// text document.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace norvane
