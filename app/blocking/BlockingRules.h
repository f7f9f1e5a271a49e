#pragma once
#include <optional>
#include <string>
#include <vector>
#include "app/blocking/BlockingState.h"
#include "platform/Json.h"
#include "platform/Time.h"
#include "platform/Workspace.h"

namespace norvane {

// What the blocking state blocks at a moment: pure decisions over the state
// and the time, without side effects.
namespace blocking {

// The website lists of the web filter's rules at a moment.
struct SiteLists {
    std::vector<std::string> blocked;                   // sorted, no duplicates
    std::optional<std::vector<std::string>> allowOnly;  // only in a running whitelist session
};

// The groups blocked today: those linked to a habit due today and not done,
// in the order of the state's groups. The pointers point into `state`.
std::vector<const AppGroup*> activeGroupsOf(const BlockingState& state, Instant now);
// The same groups as values.
std::vector<AppGroup> activeGroups(const BlockingState& state, Instant now);

// Whether an application must be shielded.
bool isBlocked(const RunningApplication& app, const BlockingState& state, Instant now);

SiteLists siteLists(const BlockingState& state, Instant now);
// The web filter's rules: "blocked", "browsers", "exempt", and "allowOnly"
// only in a running whitelist session.
Json siteRules(const BlockingState& state, Instant now);

// Why a host is blocked ("group", "blacklist", "whitelist"), or nothing.
std::optional<std::string> blockReason(const std::string& host, const BlockingState& state, Instant now);

}  // namespace blocking
}  // namespace norvane
