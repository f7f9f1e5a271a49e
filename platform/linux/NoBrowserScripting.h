#pragma once
#include "platform/ScriptRunner.h"

namespace norvane {

// Browser scripting on Linux: desktop browsers here offer no scripting
// interface to read or set a tab's address, so every script runs to no result
// (never an error, so no browser is ever recorded as refusing). The browser
// guard therefore never redirects a tab on Linux; blocked sites are left to the
// web filter and the site shield.
class NoBrowserScripting final : public ScriptRunner {
public:
    [[nodiscard]] ScriptOutcome run(const std::string&, const std::string&) override { return {}; }
};

}  // namespace norvane
