#pragma once
#include <functional>
#include <string>
#include <vector>
#include "app/bridge/MacPlugin.h"

namespace norvane {

// A plugin whose answers the test decides; keeps every call it got.
class TestPlugin final : public MacPlugin {
public:
    struct Call {
        std::string method;
        Json options;
    };

    TestPlugin(std::string name, std::vector<std::string> methods, std::vector<std::string> events = {})
        : pluginName(std::move(name)), pluginMethods(std::move(methods)), pluginEvents(std::move(events)) {}

    [[nodiscard]] std::string name() const override { return pluginName; }
    [[nodiscard]] std::vector<std::string> methods() const override { return pluginMethods; }
    [[nodiscard]] std::vector<std::string> events() const override { return pluginEvents; }
    void handle(const std::string& method, const Json& options, Completion done) override {
        calls.push_back({method, options});
        if (onCall) return onCall(method, options, std::move(done));
        done();
    }

    std::function<void(const std::string&, const Json&, Completion)> onCall;
    std::vector<Call> calls;

private:
    std::string pluginName;
    std::vector<std::string> pluginMethods;
    std::vector<std::string> pluginEvents;
};

}  // namespace norvane
