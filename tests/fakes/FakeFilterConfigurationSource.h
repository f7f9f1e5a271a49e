#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/FilterConfigurationSource.h"

namespace norvane {

// Saved configurations the test writes; observers hear of each write at once.
class FakeFilterConfigurationSource final : public FilterConfigurationSource {
public:
    std::unique_ptr<Observation> observe(
        std::function<void(UserId, std::optional<Json>)> onChange) override {
        observer = std::move(onChange);
        for (const auto& [user, saved] : saved) observer(user, saved);
        return std::make_unique<Handle>(*this);
    }

    void write(UserId user, std::optional<Json> configuration) {
        saved[user] = configuration;
        if (observer) observer(user, configuration);
    }
    [[nodiscard]] bool observed() const { return static_cast<bool>(observer); }

private:
    struct Handle final : Observation {
        explicit Handle(FakeFilterConfigurationSource& source) : source(source) {}
        ~Handle() override { source.observer = nullptr; }
        FakeFilterConfigurationSource& source;
    };

    std::map<UserId, std::optional<Json>> saved;
    std::function<void(UserId, std::optional<Json>)> observer;
};

// A saved configuration as each user's application writes it.
inline Json savedFilterConfiguration(Json rules, bool enabled = true) {
    return {{"enabled", enabled},
            {"displayName", "Norvane"},
            {"providerConfiguration", {{"vendorConfiguration", std::move(rules)}}}};
}

}  // namespace norvane
