#pragma once
#include "platform/ScriptRunner.h"

namespace norvane {

// Browser scripting on Linux: desktop browsers here offer no scripting
// interface to read or set a tab's address, so every browser refuses, as one
// that does not let this application control it would. The browser guard then
// records it as refused and leaves it alone, and a site the web filter blocks
// in it is covered by the site shield instead of being redirected.
class NoBrowserScripting final : public ScriptRunner {
public:
    [[nodiscard]] ScriptOutcome run(const std::string&, const std::string&) override {
        return {std::nullopt, notAllowedError};
    }
};

}  // namespace norvane
