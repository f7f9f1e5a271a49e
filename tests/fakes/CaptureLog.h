#pragma once
#include <string>
#include <vector>
#include "platform/Log.h"

namespace norvane {

// Keeps every log line for the test to read.
class CaptureLog final : public LogSink {
public:
    struct Line {
        LogLevel level;
        std::string subsystem;
        std::string category;
        std::string message;
    };

    void write(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) override {
        lines.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
    }

    [[nodiscard]] std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.message);
        return out;
    }

    std::vector<Line> lines;
};

}  // namespace norvane
