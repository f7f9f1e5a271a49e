#include "app/blocking/BlockingRules.h"

#include <algorithm>
#include <string_view>
#include "platform/BlockingTables.h"
#include "app/blocking/TextSort.h"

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

std::vector<std::string_view> BlockingRules::blockedHosts() const {
    std::vector<std::string_view> hosts;
    for (const auto* group : active)
        if (group->sites) hosts.insert(hosts.end(), group->sites->begin(), group->sites->end());
    if (sitesLive() && state.siteMode == "blacklist")
        hosts.insert(hosts.end(), state.blacklist.begin(), state.blacklist.end());
    // Sorted as views: thousands of hosts are copied once, after sorting.
    sortTexts(hosts);
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

const std::vector<std::string>* BlockingRules::allowOnly() const {
    return sitesLive() && state.siteMode == "whitelist" ? &state.whitelist : nullptr;
}

Json BlockingRules::siteRules() const {
    Json blocked = Json::array();
    const auto hosts = blockedHosts();
    auto& list = blocked.get_ref<Json::array_t&>();
    list.reserve(hosts.size());
    for (const auto host : hosts) list.emplace_back(std::string(host));
    Json rules = Json::object();
    rules["blocked"] = std::move(blocked);
    rules["browsers"] = blocking::browserPrefixes();
    rules["exempt"] = blocking::exemptHosts();
    if (const auto* only = allowOnly()) rules["allowOnly"] = *only;
    return rules;
}

std::optional<std::string> BlockingRules::blockReason(const std::string& host) const {
    if (blocking::matchesList(host, blocking::exemptHosts())) return std::nullopt;
    for (const auto* group : active)
        if (group->sites && blocking::matchesList(host, *group->sites)) return "group";
    for (const auto entry : blockedHosts())
        if (blocking::matchesEntry(host, entry)) return "blacklist";
    if (const auto* only = allowOnly()) {
        if (blocking::matchesList(host, *only)) return std::nullopt;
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
