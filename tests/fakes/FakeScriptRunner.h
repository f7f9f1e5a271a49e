#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/ScriptRunner.h"

namespace norvane {

// Answers scripts as the test decides; keeps every script it was given.
class FakeScriptRunner final : public ScriptRunner {
public:
    struct Run {
        std::string source;
        std::string browser;
    };
    [[nodiscard]] ScriptOutcome run(const std::string& source, const std::string& browser) override {
        runs.push_back({source, browser});
        return answer ? answer(source, browser) : ScriptOutcome{};
    }

    std::function<ScriptOutcome(const std::string& source, const std::string& browser)> answer;
    std::vector<Run> runs;
};

}  // namespace norvane
