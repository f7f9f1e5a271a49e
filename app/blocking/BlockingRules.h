#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "app/blocking/BlockingState.h"
#include "platform/Json.h"
#include "platform/Time.h"
#include "platform/Workspace.h"

namespace norvane {

// What the blocking state blocks at one moment: pure decisions over the state
// and the time, without side effects. Today's groups are worked out once, so
// one enforcement pass asks them of a single object. Refers to the state it
// was made from, which must not change while it is used.
class BlockingRules {
public:
    BlockingRules(const BlockingState& state, Instant now);

    // The groups blocked today: those linked to a habit due today and not
    // done, in the order of the state's groups.
    [[nodiscard]] const std::vector<const AppGroup*>& activeGroups() const { return active; }
    // Whether an application must be shielded.
    [[nodiscard]] bool isBlocked(const RunningApplication& app) const;
    // The web filter's rules: "blocked" (sorted, no repeats), "browsers",
    // "exempt", and "allowOnly" only in a running whitelist session.
    [[nodiscard]] Json siteRules() const;
    // Why a host is blocked ("group", "blacklist", "whitelist"), or nothing.
    [[nodiscard]] std::optional<std::string> blockReason(const std::string& host) const;

private:
    [[nodiscard]] bool sitesLive() const;
    // "blocked" as views into the state, sorted, without repeats.
    [[nodiscard]] std::vector<std::string_view> blockedHosts() const;
    // "allowOnly", or nothing when the rules have no such key.
    [[nodiscard]] const std::vector<std::string>* allowOnly() const;

    const BlockingState& state;
    Instant now;
    std::vector<const AppGroup*> active;
};

namespace blocking {

// One-off questions, each over a fresh BlockingRules.
std::vector<AppGroup> activeGroups(const BlockingState& state, Instant now);
bool isBlocked(const RunningApplication& app, const BlockingState& state, Instant now);
Json siteRules(const BlockingState& state, Instant now);
std::optional<std::string> blockReason(const std::string& host, const BlockingState& state, Instant now);

}  // namespace blocking
}  // namespace norvane
