#pragma once
#include <optional>

#include "app/webfilter/WebFilterController.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeApprovalSettings.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeFilterActivation.h"
#include "tests/fakes/FakeFilterPreferences.h"
#include "tests/fakes/FakeIpcClient.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakePackagedFilter.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {

// The seams a FakeWebFilterController is built on; made before it.
struct FakeWebFilterSeams {
    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    MemorySettingsStore settings;
    FakeFilterPreferences preferences{loop};
    FakeFilterActivation activation;
    FakePackagedFilter package;
    FakeApprovalSettings approval;
    FakeIpcClient ipc;

    WebFilterServices services() {
        return WebFilterServices{loop, log, settings, preferences, activation, package, approval, ipc};
    }
};

// A web filter whose status the test sets; counts what it was asked and
// keeps the rules it was last asked to apply.
class FakeWebFilterController final : private FakeWebFilterSeams, public WebFilterController {
public:
    FakeWebFilterController()
        : WebFilterController(FakeWebFilterSeams::services()) {}

    [[nodiscard]] Status status() const override { return current; }
    void apply(std::function<void()> done = {}) override {
        ++applyCalls;
        if (applied != rules) applied = rules;
        if (done) done();
    }
    void enable(std::function<void(Status)> done) override {
        ++enableCalls;
        if (done) done(current);
    }
    void start(std::function<void()> done = {}) override {
        ++startCalls;
        if (done) done();
    }

    [[nodiscard]] const std::optional<Json>& appliedRules() const { return applied; }

    Status current = Status::off;
    int applyCalls = 0;
    int enableCalls = 0;
    int startCalls = 0;

private:
    std::optional<Json> applied;
};

}  // namespace norvane
