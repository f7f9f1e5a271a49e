#include "app/blocking/BlockingRules.h"

#include <algorithm>
#include <set>
#include <string_view>
#include "app/blocking/BlockingTables.h"

namespace norvane::blocking {
namespace {

const std::vector<std::string> none;

const std::vector<std::string>& listFor(const BlockingState::Lists& lists, const std::string& key) {
    const auto it = lists.find(key);
    return it == lists.end() ? none : it->second;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool sitesLive(const BlockingState& state, Instant now) { return state.sitesOn && state.sessionIsRunning(now); }

bool matchesGroupSites(const std::string& host, const std::vector<const AppGroup*>& groups) {
    for (const auto* group : groups)
        if (group->sites && matchesList(host, *group->sites)) return true;
    return false;
}

}  // namespace

std::vector<const AppGroup*> activeGroupsOf(const BlockingState& state, Instant now) {
    std::vector<const AppGroup*> out;
    const auto key = dayKey(now);
    const auto& due = listFor(state.days, key);
    if (due.empty()) return out;
    const auto& done = listFor(state.done, key);
    std::set<std::string_view> ids;
    for (const auto& habit : due) {
        if (contains(done, habit)) continue;
        const auto& groups = listFor(state.habitGroups, habit);
        ids.insert(groups.begin(), groups.end());
    }
    if (ids.empty()) return out;
    for (const auto& group : state.groups)
        if (ids.contains(group.id)) out.push_back(&group);
    return out;
}

std::vector<AppGroup> activeGroups(const BlockingState& state, Instant now) {
    std::vector<AppGroup> out;
    for (const auto* group : activeGroupsOf(state, now)) out.push_back(*group);
    return out;
}

bool isBlocked(const RunningApplication& app, const BlockingState& state, Instant now) {
    if (!app.regular || !app.bundleIdentifier) return false;
    const auto& id = *app.bundleIdentifier;
    if (id == ownBundleIdentifier || isExemptApp(id)) return false;
    for (const auto* group : activeGroupsOf(state, now))
        if (contains(group->apps, id)) return true;
    // Browsers are left to website blocking while it is on, even outside a session.
    if (state.sitesOn && isBrowser(id)) return false;
    if (state.sessionOn && state.sessionIsRunning(now)) return !contains(state.allowed, id);
    return false;
}

SiteLists siteLists(const BlockingState& state, Instant now) {
    const bool live = sitesLive(state, now);
    SiteLists lists;
    auto& hosts = lists.blocked;
    for (const auto* group : activeGroupsOf(state, now))
        if (group->sites) hosts.insert(hosts.end(), group->sites->begin(), group->sites->end());
    if (live && state.siteMode == "blacklist") hosts.insert(hosts.end(), state.blacklist.begin(), state.blacklist.end());
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    if (live && state.siteMode == "whitelist") lists.allowOnly = state.whitelist;
    return lists;
}

Json siteRules(const BlockingState& state, Instant now) {
    auto lists = siteLists(state, now);
    Json rules = {{"blocked", std::move(lists.blocked)}, {"browsers", browserPrefixes()}, {"exempt", exemptHosts()}};
    if (lists.allowOnly) rules["allowOnly"] = std::move(*lists.allowOnly);
    return rules;
}

std::optional<std::string> blockReason(const std::string& host, const BlockingState& state, Instant now) {
    if (matchesList(host, exemptHosts())) return std::nullopt;
    if (matchesGroupSites(host, activeGroupsOf(state, now))) return "group";
    const auto lists = siteLists(state, now);
    if (matchesList(host, lists.blocked)) return "blacklist";
    if (lists.allowOnly) {
        if (matchesList(host, *lists.allowOnly)) return std::nullopt;
        return "whitelist";
    }
    return std::nullopt;
}

}  // namespace norvane::blocking
