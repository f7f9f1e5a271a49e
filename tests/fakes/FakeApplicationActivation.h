#pragma once
#include "platform/ApplicationActivation.h"

namespace norvane {

// Whether the application is active, as the test says.
class FakeApplicationActivation final : public ApplicationActivation {
public:
    [[nodiscard]] bool isActive() const override { return active; }
    void activate() override {
        active = true;
        ++activations;
    }
    bool active = false;
    int activations = 0;
};

}  // namespace norvane
