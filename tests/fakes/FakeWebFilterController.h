#pragma once
#include <vector>
#include "app/webfilter/WebFilterController.h"

namespace norvane {

// A web filter whose status the test sets; counts what it was asked.
class FakeWebFilterController final : public WebFilterController {
public:
    [[nodiscard]] Status status() const override { return current; }
    void apply(std::function<void()> done = {}) override {
        ++applyCalls;
        WebFilterController::apply(std::move(done));
    }
    void enable(std::function<void(Status)> done) override {
        ++enableCalls;
        if (done) done(current);
    }
    void start(std::function<void()> done = {}) override {
        ++startCalls;
        if (done) done();
    }

    Status current = Status::off;
    int applyCalls = 0;
    int enableCalls = 0;
    int startCalls = 0;
};

}  // namespace norvane
