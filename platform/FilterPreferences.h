#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace norvane {

// This user's saved web filter configuration, as the filter reads it:
//   {"enabled": true, "displayName": "Norvane",
//    "providerConfiguration": {"filterSockets": true, "filterPackets": false,
//                              "vendorConfiguration": {...rules...}}}
struct FilterConfiguration {
    struct Provider {
        bool filterSockets = true;
        bool filterPackets = false;
        Json vendorConfiguration = Json::object();  // the rules dictionary
    };

    bool enabled = false;
    std::string displayName;
    std::optional<Provider> provider;  // nothing: no provider configuration saved

    Json toJson() const;
    // Missing or mistyped members keep the defaults above; a provider
    // configuration that is not a dictionary counts as absent.
    static FilterConfiguration fromJson(const Json& saved);
};

// Loads and saves the configuration. Both answer later on the main loop,
// never inside the call, exactly once.
class FilterPreferences {
public:
    struct Loaded {
        std::optional<FilterConfiguration> configuration;  // nothing: it could not be read
        std::string error;                                // why, when nothing
    };

    virtual ~FilterPreferences() = default;
    // Nothing saved yet is not an error: a default (disabled) configuration.
    virtual void load(std::function<void(Loaded)> done) = 0;
    // `done` gets an empty text once the configuration is durably saved, else
    // the reason it is not (the saved one is then unchanged).
    virtual void save(const FilterConfiguration& configuration, std::function<void(std::string error)> done) = 0;
};

}  // namespace norvane
