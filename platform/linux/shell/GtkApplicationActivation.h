#pragma once
#include "platform/ApplicationActivation.h"

namespace norvane {

// The application's activity read from its GTK toplevel windows.
class GtkApplicationActivation final : public ApplicationActivation {
public:
    [[nodiscard]] bool isActive() const override;
    void activate() override;
};

}  // namespace norvane
