#pragma once
#include <optional>
#include <string>

#include "platform/LoginItem.h"

namespace norvane {

// A login item held in memory; the test may make writing fail.
class FakeLoginItem final : public LoginItem {
public:
    [[nodiscard]] std::optional<bool> userChoice() const override { return choice; }
    std::optional<std::string> setUserChoice(bool enabled) override {
        if (failure) return failure;
        choice = enabled;
        return std::nullopt;
    }

    std::optional<bool> choice;
    std::optional<std::string> failure;
};

}  // namespace norvane
