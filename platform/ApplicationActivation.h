#pragma once

namespace norvane {

// Whether the application is the one the user works in, and bringing it there.
class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;
    // True while one of the application's windows has the keyboard focus.
    [[nodiscard]] virtual bool isActive() const = 0;
    // Makes the application the active one (its last used window in front);
    // does nothing visible when it has no window open.
    virtual void activate() = 0;
};

}  // namespace norvane
