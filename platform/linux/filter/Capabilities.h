#pragma once
#include <initializer_list>
#include <string>

namespace norvane {

// Gives up every capability but `keep` for good: from the bounding set (when
// the process may still change it; under systemd the unit has already bounded
// it), the ambient, inheritable, permitted and effective sets, and sets
// no_new_privs. Capabilities are per thread: call it before any thread starts.
// False with the reason in `error` when the sets could not be changed.
bool keepOnlyCapabilities(std::initializer_list<int> keep, std::string& error);

}  // namespace norvane
