#pragma once
// Plugins that exist only in the end-to-end tests.
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/Bridge.h"

namespace norvane {

// Echoes options, answers with nothing, fails on request, and emits events.
class EchoPlugin final : public MacPlugin {
public:
    explicit EchoPlugin(Bridge& bridge) : bridge(bridge) {}
    std::string name() const override { return "Echo"; }
    std::vector<std::string> methods() const override { return {"echo", "nothing", "fail", "emit", "calls"}; }
    std::vector<std::string> events() const override { return {"ping"}; }
    void handle(const std::string& method, const Json& options, Completion done) override {
        calls.push_back(method);
        if (method == "echo") {
            echoed.push_back(options);
            return done(options);
        }
        if (method == "fail") return done(PluginError{options.value("message", "")});
        if (method == "emit") {
            bridge.emit(name(), options.value("event", ""), options.value("data", Json::object()), false);
            return done();
        }
        if (method == "calls") return done(Json(calls));
        done();
    }
    std::vector<std::string> calls;
    std::vector<Json> echoed;  // the options of each "echo"

private:
    Bridge& bridge;
};

// The page hands its results here when it is done.
class ReportPlugin final : public MacPlugin {
public:
    std::string name() const override { return "Report"; }
    std::vector<std::string> methods() const override { return {"done"}; }
    std::vector<std::string> events() const override { return {}; }
    void handle(const std::string&, const Json& options, Completion done) override {
        report = options;
        done();
    }
    std::optional<Json> report;
};

}  // namespace norvane
