#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FilterFlow.h"

namespace norvane {

// Ends an observation when dropped.
class Observation {
public:
    virtual ~Observation() = default;
};

// The saved filter configurations, one per user, written by each user's
// application. A configuration is trusted only for the user who owns it.
class FilterConfigurationSource {
public:
    virtual ~FilterConfigurationSource() = default;
    // Calls onChange for every user who has a saved configuration, then on
    // every change, one call at a time, until the observation is dropped
    // (which waits for a call in progress). The calls may come on a thread of
    // the source's own, the first ones too: observe() need not wait for them. The configuration is the saved JSON text, unparsed (the
    // filter reads only the rules out of it); nullopt: the user's
    // configuration is gone or is not trusted for that user.
    [[nodiscard]] virtual std::unique_ptr<Observation> observe(
        std::function<void(UserId user, std::optional<std::string> configuration)> onChange) = 0;
};

}  // namespace norvane
