#pragma once
#include <optional>
#include <string>

#include "platform/FilterPreferences.h"
#include "platform/MainLoop.h"

namespace norvane {

// A saved configuration in memory. Answers are posted to the loop, so
// overlapping operations interleave as they would on the main loop; a set
// failure text makes the next loads or saves fail with it.
class FakeFilterPreferences final : public FilterPreferences {
public:
    explicit FakeFilterPreferences(MainLoop& loop) : loop(loop) {}

    void load(std::function<void(Loaded)> done) override {
        ++loads;
        Loaded answer;
        if (loadError.empty()) answer.configuration = saved;
        answer.error = loadError;
        loop.post([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    }
    void save(const FilterConfiguration& configuration, std::function<void(std::string)> done) override {
        ++saves;
        if (saveError.empty()) saved = configuration;
        loop.post([done = std::move(done), error = saveError] { done(error); });
    }

    // Enabled with a provider configuration holding `rules`: the filter is on.
    void setOn(const Json& rules = Json::object()) {
        saved = FilterConfiguration{true, "Norvane", FilterConfiguration::Provider{true, false, rules}};
    }

    FilterConfiguration saved;
    std::string loadError;
    std::string saveError;
    int loads = 0;
    int saves = 0;

private:
    MainLoop& loop;
};

}  // namespace norvane
