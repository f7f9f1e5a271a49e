#include "app/blocking/BlockingRules.h"

#include <algorithm>
#include <string_view>
#include "app/blocking/BlockingTables.h"

namespace norvane {
namespace {

const std::vector<std::string> none;

const std::vector<std::string>& listFor(const BlockingState::Lists& lists, const std::string& key) {
    const auto it = lists.find(key);
    return it == lists.end() ? none : it->second;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::vector<const AppGroup*> groupsBlockedOn(const BlockingState& state, Instant now) {
    std::vector<const AppGroup*> out;
    const auto key = dayKey(now);
    const auto& due = listFor(state.days, key);
    if (due.empty()) return out;
    const auto& done = listFor(state.done, key);
    std::vector<std::string_view> ids;
    for (const auto& habit : due) {
        if (contains(done, habit)) continue;
        const auto& groups = listFor(state.habitGroups, habit);
        ids.insert(ids.end(), groups.begin(), groups.end());
    }
    if (ids.empty()) return out;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& group : state.groups)
        if (std::binary_search(ids.begin(), ids.end(), std::string_view(group.id))) out.push_back(&group);
    return out;
}

}  // namespace

BlockingRules::BlockingRules(const BlockingState& state, Instant now)
    : state(state), now(now), active(groupsBlockedOn(state, now)) {}

bool BlockingRules::sitesLive() const { return state.sitesOn && state.sessionIsRunning(now); }

bool BlockingRules::isBlocked(const RunningApplication& app) const {
    if (!app.regular || !app.bundleIdentifier) return false;
    const auto& id = *app.bundleIdentifier;
    if (id == blocking::ownBundleIdentifier || blocking::isExemptApp(id)) return false;
    for (const auto* group : active)
        if (contains(group->apps, id)) return true;
    // Browsers are left to website blocking while it is on, even outside a session.
    if (state.sitesOn && blocking::isBrowser(id)) return false;
    if (state.sessionOn && state.sessionIsRunning(now)) return !contains(state.allowed, id);
    return false;
}

BlockingRules::SiteLists BlockingRules::siteLists() const {
    const bool live = sitesLive();
    // Sorted as views, copied once.
    std::vector<std::string_view> hosts;
    for (const auto* group : active)
        if (group->sites) hosts.insert(hosts.end(), group->sites->begin(), group->sites->end());
    if (live && state.siteMode == "blacklist") hosts.insert(hosts.end(), state.blacklist.begin(), state.blacklist.end());
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    SiteLists lists;
    lists.blocked.assign(hosts.begin(), hosts.end());
    if (live && state.siteMode == "whitelist") lists.allowOnly = state.whitelist;
    return lists;
}

Json BlockingRules::siteRules() const {
    auto lists = siteLists();
    Json rules = {{"blocked", std::move(lists.blocked)}, {"browsers", blocking::browserPrefixes()},
                  {"exempt", blocking::exemptHosts()}};
    if (lists.allowOnly) rules["allowOnly"] = std::move(*lists.allowOnly);
    return rules;
}

std::optional<std::string> BlockingRules::blockReason(const std::string& host) const {
    if (blocking::matchesList(host, blocking::exemptHosts())) return std::nullopt;
    for (const auto* group : active)
        if (group->sites && blocking::matchesList(host, *group->sites)) return "group";
    const auto lists = siteLists();
    if (blocking::matchesList(host, lists.blocked)) return "blacklist";
    if (lists.allowOnly) {
        if (blocking::matchesList(host, *lists.allowOnly)) return std::nullopt;
        return "whitelist";
    }
    return std::nullopt;
}

namespace blocking {

std::vector<AppGroup> activeGroups(const BlockingState& state, Instant now) {
    const BlockingRules rules(state, now);
    std::vector<AppGroup> out;
    for (const auto* group : rules.activeGroups()) out.push_back(*group);
    return out;
}

bool isBlocked(const RunningApplication& app, const BlockingState& state, Instant now) {
    return BlockingRules(state, now).isBlocked(app);
}

Json siteRules(const BlockingState& state, Instant now) { return BlockingRules(state, now).siteRules(); }

std::optional<std::string> blockReason(const std::string& host, const BlockingState& state, Instant now) {
    return BlockingRules(state, now).blockReason(host);
}

}  // namespace blocking
}  // namespace norvane
