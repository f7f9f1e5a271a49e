#pragma once
#include <string>
#include <vector>
#include "app/bridge/Completion.h"
#include "platform/Json.h"

namespace norvane {

// A native feature that the page calls by plugin name and method name.
class MacPlugin {
public:
    virtual ~MacPlugin() = default;
    // The plugin identifier the page uses; unique among registered plugins.
    [[nodiscard]] virtual std::string name() const = 0;
    // The methods the page may call, in the order the headers list them.
    [[nodiscard]] virtual std::vector<std::string> methods() const = 0;
    // The events it emits; only whether this is empty matters to the bridge.
    [[nodiscard]] virtual std::vector<std::string> events() const = 0;
    // Answers `done` exactly once, now or later on the main thread. `options` is
    // a dictionary, empty when the page sent none.
    virtual void handle(const std::string& method, const Json& options, Completion done) = 0;
};

}  // namespace norvane
