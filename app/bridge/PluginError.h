#pragma once
#include <string>

namespace norvane {

// A failure the page should see: its description is exactly `message`.
struct PluginError {
    std::string message;
    [[nodiscard]] const std::string& errorDescription() const { return message; }
};

}  // namespace norvane
