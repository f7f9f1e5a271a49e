/*
 * Answers queries with nothing and carries out no request; whichever call comes first logs the
 * reason through sayOnce().
 */
#include "platform/linux/desktop/UnsupportedWorkspace.h"

namespace norvane {

// Const because the queries that call it are; `said` is mutable for that.
void UnsupportedWorkspace::sayOnce() const {
    if (said) return;
    said = true;
    log.error("cannot track the front application on " + desktop + ": applications are not shielded");
}

std::optional<RunningApplication> UnsupportedWorkspace::frontmostApplication() const {
    sayOnce();
    return std::nullopt;
}

std::vector<RunningApplication> UnsupportedWorkspace::runningApplications(const std::string&) const {
    sayOnce();
    return {};
}

bool UnsupportedWorkspace::hide(const RunningApplication&) {
    sayOnce();
    return false;
}

void UnsupportedWorkspace::activate(const RunningApplication&) { sayOnce(); }

// The observer is dropped unstored, so nothing can call it later.
void UnsupportedWorkspace::setActivationObserver(std::function<void(const RunningApplication&)>) { sayOnce(); }

}  // namespace norvane
