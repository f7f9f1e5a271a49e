#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/FilterConfigurationSource.h"
#include "platform/Json.h"

namespace norvane {

// Saved configurations the test writes; observers hear of each write at once.
class FakeFilterConfigurationSource final : public FilterConfigurationSource {
public:
    std::unique_ptr<Observation> observe(
        std::function<void(UserId, std::optional<std::string>)> onChange) override {
        observer = std::move(onChange);
        for (const auto& [user, saved] : saved) observer(user, saved);
        return std::make_unique<Handle>(*this);
    }

    void write(UserId user, const std::optional<Json>& configuration) {
        writeText(user, configuration ? std::optional(configuration->dump()) : std::nullopt);
    }
    void writeText(UserId user, std::optional<std::string> text) {
        saved[user] = text;
        if (observer) observer(user, std::move(text));
    }
    [[nodiscard]] bool observed() const { return static_cast<bool>(observer); }

private:
    struct Handle final : Observation {
        explicit Handle(FakeFilterConfigurationSource& source) : source(source) {}
        ~Handle() override { source.observer = nullptr; }
        FakeFilterConfigurationSource& source;
    };

    std::map<UserId, std::optional<std::string>> saved;
    std::function<void(UserId, std::optional<std::string>)> observer;
};

// A saved configuration as each user's application writes it.
inline Json savedFilterConfiguration(Json rules, bool enabled = true) {
    return {{"enabled", enabled},
            {"displayName", "Norvane"},
            {"providerConfiguration", {{"vendorConfiguration", std::move(rules)}}}};
}

}  // namespace norvane
