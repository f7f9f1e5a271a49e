#pragma once
#include <optional>
#include <string>

namespace norvane {

// This application's entry among the programs the desktop starts at login.
// The package installs it for everyone; each user may switch it off or on
// for themselves.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // The user's own choice, or nothing when they never made one (the
    // installed entry then applies).
    [[nodiscard]] virtual std::optional<bool> userChoice() const = 0;
    // Records the user's choice; the reason when it could not be written
    // (the earlier choice then stands).
    virtual std::optional<std::string> setUserChoice(bool enabled) = 0;
};

}  // namespace norvane
