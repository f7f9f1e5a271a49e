#pragma once
#include <optional>
#include <string>

namespace norvane {

// What running a script in another application gave: its text result, or the
// number of the error that stopped it. Both absent: it ran and gave no text.
struct ScriptOutcome {
    std::optional<std::string> text;
    std::optional<int> errorNumber;
};

// Runs automation scripts in a browser, synchronously on the main thread.
class ScriptRunner {
public:
    // The error number of a target that does not let this application control it.
    static constexpr int notAllowedError = -1743;

    virtual ~ScriptRunner() = default;
    [[nodiscard]] virtual ScriptOutcome run(const std::string& source, const std::string& browser) = 0;
};

}  // namespace norvane
