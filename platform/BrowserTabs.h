#pragma once
#include <string>
#include "platform/ScriptRunner.h"
#include "platform/Workspace.h"

namespace norvane {

// The front tab of a browser: its address, and sending it to another one.
// The browser guard reaches tabs only through this. Answers never wait for the
// browser longer than a few milliseconds: a browser that has not answered yet
// gives no text this time.
class BrowserTabs {
public:
    virtual ~BrowserTabs() = default;
    // Whether tabs of this browser (by identifier) can be reached at all.
    [[nodiscard]] virtual bool reaches(const std::string& browser) const = 0;
    // The address of the tab in front in the browser's front window. An error
    // of ScriptRunner::notAllowedError says the browser does not let this
    // application see or steer its tabs; any other error or no text: nothing
    // to read now.
    [[nodiscard]] virtual ScriptOutcome frontTab(const RunningApplication& browser) = 0;
    // Sends that tab to `address`; the outcome's text is not used.
    virtual ScriptOutcome navigate(const RunningApplication& browser, const std::string& address) = 0;
};

}  // namespace norvane
