#pragma once
#include <map>
#include <string>
#include "platform/SettingsStore.h"

namespace norvane {

class MemorySettingsStore final : public SettingsStore {
public:
    [[nodiscard]] std::optional<Json> value(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(std::string_view key, Json value) override {
        values[std::string(key)] = std::move(value);
        ++writes;
    }
    void removeValue(std::string_view key) override {
        values.erase(std::string(key));
        ++writes;
    }

    std::map<std::string, Json> values;
    int writes = 0;
};

}  // namespace norvane
