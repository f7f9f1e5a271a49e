#include "app/blocking/AppBlocker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "app/blocking/BlockingRules.h"
#include "platform/BlockingTables.h"

namespace norvane {
namespace {

using Status = WebFilterController::Status;

// Timers are not armed beyond the year 9999: such a date is never reached, and
// the platform's timer cannot hold it.
constexpr double latestTimerDate = 253402300799.0;

const char* boolText(bool value) { return value ? "true" : "false"; }

bool flag(const Json& options, const char* key) {
    const auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

// A non-empty list of texts, or nothing.
std::optional<std::vector<std::string>> textList(const Json& value) {
    if (!value.is_array() || value.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A dictionary of text -> list of texts; empty for anything of another shape.
BlockingState::Lists listsOption(const Json& options, const char* key) {
    const auto it = options.find(key);
    if (it == options.end() || !it->is_object()) return {};
    BlockingState::Lists out;
    for (const auto& [name, list] : it->items()) {
        if (!list.is_array()) return {};
        std::vector<std::string> texts;
        for (const auto& item : list) {
            if (!item.is_string()) return {};
            texts.push_back(item.get<std::string>());
        }
        out.emplace(name, std::move(texts));
    }
    return out;
}

}  // namespace

std::shared_ptr<AppBlocker> AppBlocker::create(BlockingServices services, AppPicker& picker,
                                               WebFilterController& filter, Bridge& bridge,
                                               std::function<void()> showWindow) {
    auto blocker = std::make_shared<AppBlocker>(Passkey{}, services, picker, filter, bridge, std::move(showWindow));
    blocker->start();
    return blocker;
}

AppBlocker::AppBlocker(Passkey, BlockingServices services, AppPicker& picker, WebFilterController& filter,
                       Bridge& bridge, std::function<void()> showWindow)
    : loop(services.loop),
      clock(services.clock),
      workspace(services.workspace),
      days(services.days),
      log(services.log, "com.wrenfield.app", "blocking"),
      store(services.settings),
      picker(picker),
      filter(filter),
      bridge(bridge),
      showWindow(std::move(showWindow)),
      current(store.load()),
      shieldOverlay(services.screens, services.loop),
      guard(services.workspace, services.scripts, services.loop, services.clock, services.log, services.browserTabs) {}

void AppBlocker::start() {
    std::weak_ptr<AppBlocker> weak = weak_from_this();
    workspace.setActivationObserver([weak](const RunningApplication& app) {
        if (auto self = weak.lock()) self->activated(app);
    });
    workspace.onReachChange = [weak] {
        if (auto self = weak.lock()) self->reachChanged();
    };
    days.setObserver([weak] {
        if (auto self = weak.lock()) self->dayChanged();
    });
    // A session without an end is not carried over a restart.
    if (current.sessionActive && !current.sessionEndsAt) current.sessionActive = false;
    filter.onChange = [weak](Status status) {
        if (auto self = weak.lock()) self->statusChanged(status);
    };
    filter.onBlocked = [weak](const std::string& host) {
        if (auto self = weak.lock()) self->shieldSite(host);
    };
    guard.reason = [weak](const std::string& host) -> std::optional<std::string> {
        if (auto self = weak.lock()) return self->blockReason(host);
        return std::nullopt;
    };
    guard.allow = [weak](const std::string& host) {
        auto self = weak.lock();
        return self && self->allowSite(host);
    };
    enforce();
    loop.post([weak] {
        if (auto self = weak.lock()) self->filter.start();
    });
}

std::vector<std::string> AppBlocker::methods() const {
    return {"status",       "authorize",     "state",      "pickAllowed",    "pickGroup",
            "renameGroup",  "deleteGroup",   "setSessionOn", "setHabitGroups", "setSession",
            "setDays",      "authorizeSites", "setSitesOn", "setSiteMode",    "pickSites"};
}

std::optional<std::string> AppBlocker::text(const Json& options, const char* key) const {
    const auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void AppBlocker::handle(const std::string& method, const Json& given, Completion done) {
    const Json& options = given.is_object() ? given : Json::object();
    if (method == "status") {
        return done(Json{{"available", true}, {"authorized", true}, {"counts", false},
                         {"sites", WebFilterController::statusText(filter.status())},
                         {"apps", reachText(workspace.reach())}});
    }
    if (method == "authorize") return done(Json{{"authorized", true}});
    if (method == "state") return done(snapshot());
    if (method == "pickAllowed") return pickAllowed(std::move(done));
    if (method == "pickGroup") return pickGroup(options, std::move(done));
    if (method == "pickSites") return pickSites(options, std::move(done));
    if (method == "authorizeSites") return authorizeSites(std::move(done));
    if (method == "renameGroup") {
        if (!renameGroup(options)) return done(PluginError{"Missing id or name"});
        return done(snapshot());
    }
    if (method == "deleteGroup") {
        if (!deleteGroup(options)) return done(PluginError{"Missing id"});
        return done(snapshot());
    }
    if (method == "setHabitGroups") {
        if (!setHabitGroups(options)) return done(PluginError{"Missing habitId"});
        return done(snapshot());
    }
    if (method == "setSessionOn" || method == "setSitesOn") {
        (method == "setSessionOn" ? current.sessionOn : current.sitesOn) = flag(options, "on");
        changed();
        return done(snapshot());
    }
    if (method == "setSiteMode") {
        current.siteMode = text(options, "mode") == "whitelist" ? "whitelist" : "blacklist";
        changed();
        return done(snapshot());
    }
    if (method == "setSession") {
        setSession(options);
        return done();
    }
    if (method == "setDays") {
        setDays(options);
        return done();
    }
    done();  // any other name changes nothing
}

Json AppBlocker::snapshot() const {
    Json groups = Json::array();
    for (const auto& group : current.groups) {
        groups.push_back({{"id", group.id},
                          {"name", group.name},
                          {"apps", group.apps.size()},
                          {"categories", 0},
                          {"sites", group.sites ? group.sites->size() : 0}});
    }
    Json habitGroups = Json::object();
    for (const auto& [habit, ids] : current.habitGroups) habitGroups[habit] = ids;
    return {{"sessionOn", current.sessionOn},
            {"apps", reachText(workspace.reach())},
            {"allowed", {{"apps", current.allowed.size()}, {"categories", 0}, {"sites", 0}}},
            {"groups", std::move(groups)},
            {"habitGroups", std::move(habitGroups)},
            {"sitesOn", current.sitesOn},
            {"siteMode", current.siteMode},
            {"blacklist", current.blacklist.size()},
            {"whitelist", current.whitelist.size()}};
}

void AppBlocker::changed() {
    save();
    enforce();
}

namespace {

PickerView::Sites pickerSites(WebFilterController::Status status) {
    switch (status) {
        case WebFilterController::Status::on: return PickerView::Sites::on;
        case WebFilterController::Status::pending: return PickerView::Sites::waiting;
        case WebFilterController::Status::unreachable: return PickerView::Sites::unreachable;
        case WebFilterController::Status::off: break;
    }
    return PickerView::Sites::off;
}

}  // namespace

const char* AppBlocker::reachText(DesktopReach reach) {
    switch (reach) {
        case DesktopReach::tracked: return "on";
        case DesktopReach::unsupported: return "unsupported";
        case DesktopReach::extensionMissing: return "extensionMissing";
        case DesktopReach::extensionDisabled: return "extensionDisabled";
        case DesktopReach::restartNeeded: return "restartNeeded";
    }
    return "unsupported";
}

void AppBlocker::reachChanged() {
    const DesktopReach now = workspace.reach();
    if (now == DesktopReach::tracked) enforce();  // what is in front now may be blocked
    bridge.emit(name(), "apps", Json{{"apps", reachText(now)}}, false);
}

void AppBlocker::statusChanged(Status status) {
    if (status == Status::on) enforce();  // the rules reach the newly enabled filter first
    picker.sitesChanged(pickerSites(status));
    bridge.emit(name(), "sites", Json{{"sites", WebFilterController::statusText(status)}}, false);
}

bool AppBlocker::renameGroup(const Json& options) {
    const auto id = text(options, "id");
    const auto newName = text(options, "name");
    if (!id || !newName) return false;
    const auto group = std::find_if(current.groups.begin(), current.groups.end(),
                                    [&](const AppGroup& g) { return g.id == *id; });
    if (group != current.groups.end()) group->name = *newName;
    changed();
    return true;
}

bool AppBlocker::deleteGroup(const Json& options) {
    const auto id = text(options, "id");
    if (!id) return false;
    std::erase_if(current.groups, [&](const AppGroup& g) { return g.id == *id; });
    for (auto& [habit, ids] : current.habitGroups) std::erase(ids, *id);  // emptied entries stay
    changed();
    return true;
}

bool AppBlocker::setHabitGroups(const Json& options) {
    const auto habit = text(options, "habitId");
    if (!habit) return false;
    const auto it = options.find("groupIds");
    const auto ids = it == options.end() ? std::nullopt : textList(*it);
    if (ids) current.habitGroups[*habit] = *ids;
    else current.habitGroups.erase(*habit);
    changed();
    return true;
}

void AppBlocker::setSession(const Json& options) {
    current.sessionActive = flag(options, "active");
    const auto endsAt = options.find("endsAt");
    current.sessionEndsAt = std::nullopt;
    if (endsAt != options.end() && endsAt->is_number()) current.sessionEndsAt = endsAt->get<double>() / 1000.0;
    changed();
    char line[160];
    std::snprintf(line, sizeof line, "session active=%s endsAt=%f sessionOn=%s", boolText(current.sessionActive),
                  current.sessionEndsAt.value_or(0.0), boolText(current.sessionOn));
    log.notice(line);
}

void AppBlocker::setDays(const Json& options) {
    current.days = listsOption(options, "days");
    current.done = listsOption(options, "done");
    changed();
}

void AppBlocker::authorizeSites(Completion done) {
    auto answer = std::make_shared<Completion>(std::move(done));
    filter.enable([answer](Status status) { (*answer)(Json{{"sites", WebFilterController::statusText(status)}}); });
}

void AppBlocker::pickAllowed(Completion done) {
    openPicker("Always allowed", AppPicker::Content::apps, {current.allowed, {}}, std::move(done),
               [](AppBlocker& self, const AppPicker::Choice& choice) { self.current.allowed = choice.apps; });
}

void AppBlocker::pickSites(const Json& options, Completion done) {
    const bool whitelist = text(options, "list") == "whitelist";
    openPicker(whitelist ? "Whitelist" : "Blacklist", AppPicker::Content::sites,
               {{}, whitelist ? current.whitelist : current.blacklist}, std::move(done),
               [whitelist](AppBlocker& self, const AppPicker::Choice& choice) {
                   (whitelist ? self.current.whitelist : self.current.blacklist) = choice.sites;
               });
}

void AppBlocker::pickGroup(const Json& options, Completion done) {
    const auto id = text(options, "id");
    if (!id) return done(PluginError{"Missing id"});
    const auto groupName = text(options, "name").value_or("Apps");
    const auto group = std::find_if(current.groups.begin(), current.groups.end(),
                                    [&](const AppGroup& g) { return g.id == *id; });
    std::string title = groupName;
    AppPicker::Choice selected;
    if (group != current.groups.end()) {
        title = group->name;
        selected = {group->apps, group->sites.value_or(std::vector<std::string>{})};
    }
    openPicker(title, AppPicker::Content::both, std::move(selected), std::move(done),
               [id = *id, groupName](AppBlocker& self, const AppPicker::Choice& choice) {
                   // Looked up again: the groups may have changed while the picker was open.
                   auto& groups = self.current.groups;
                   const auto found =
                       std::find_if(groups.begin(), groups.end(), [&](const AppGroup& g) { return g.id == id; });
                   if (found != groups.end()) {
                       found->apps = choice.apps;
                       found->sites = choice.sites;
                   } else {
                       groups.push_back({id, groupName, choice.apps, choice.sites});
                   }
               });
}

void AppBlocker::openPicker(const std::string& title, AppPicker::Content content, AppPicker::Choice selected,
                            Completion done, std::function<void(AppBlocker&, const AppPicker::Choice&)> apply) {
    if (!picker.window || !picker.window()) return done(Json{{"cancelled", true}});
    std::weak_ptr<AppBlocker> weak = weak_from_this();
    auto allowSites = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->loop.post([weak] {
            if (auto blocker = weak.lock()) blocker->filter.enable([](Status) {});
        });
    };
    auto answer = std::make_shared<Completion>(std::move(done));
    picker.pick(title, content, selected, filter.status() == Status::on, std::move(allowSites),
                [weak, answer, apply = std::move(apply)](std::optional<AppPicker::Choice> choice) {
                    auto self = weak.lock();
                    if (!self || !choice) return (*answer)(Json{{"cancelled", true}});
                    apply(*self, *choice);  // onto the state as it is now
                    self->changed();
                    (*answer)(self->snapshot());
                });
    // Waiting for approval or not running, rather than just off.
    if (filter.status() != Status::on && filter.status() != Status::off) picker.sitesChanged(pickerSites(filter.status()));
}

// Enforcement ----------------------------------------------------------------

std::vector<AppGroup> AppBlocker::activeGroups() const { return blocking::activeGroups(current, clock.now()); }

bool AppBlocker::isBlocked(const RunningApplication& app) const {
    return BlockingRules(current, clock.now()).isBlocked(app);
}

Json AppBlocker::siteRules() const { return BlockingRules(current, clock.now()).siteRules(); }

std::optional<std::string> AppBlocker::blockReason(const std::string& host) const {
    return BlockingRules(current, clock.now()).blockReason(host);
}

void AppBlocker::enforce() {
    const auto now = clock.now();
    endTimer.reset();
    if (current.sessionActive && current.sessionEndsAt && *current.sessionEndsAt > secondsSince1970(now) &&
        *current.sessionEndsAt <= latestTimerDate) {
        endDate = instantFromSeconds(*current.sessionEndsAt);
        // The blocker owns its timers, so they never outlive it.
        endTimer = loop.fireAt(endDate, [this] { enforce(); });
    }
    dayTimer.reset();
    dayDate = startOfNextDay(now) + Duration{1.0};
    dayTimer = loop.fireAt(dayDate, [this] { enforce(); });

    const BlockingRules rulesNow(current, now);
    filter.rules = rulesNow.siteRules();
    std::weak_ptr<AppBlocker> weak = weak_from_this();
    loop.post([weak] {
        if (auto self = weak.lock()) self->filter.apply();  // hands over the rules current then
    });
    const auto& rules = filter.rules;
    guard.watch(!rules["blocked"].empty() || rules.contains("allowOnly"));

    if (const auto& covered = shieldOverlay.appId()) {
        const auto running = workspace.runningApplications(*covered);
        if (!running.empty() && !rulesNow.isBlocked(running.front())) shieldOverlay.hide();
    }
    if (const auto front = workspace.frontmostApplication()) checkApp(*front, rulesNow);
}

void AppBlocker::checkApp(const RunningApplication& app) {
    checkApp(app, BlockingRules(current, clock.now()));
}

void AppBlocker::checkApp(const RunningApplication& app, const BlockingRules& rules) {
    if (!app.bundleIdentifier || *app.bundleIdentifier == blocking::ownBundleIdentifier) return;
    if (!rules.isBlocked(app)) {
        if (shieldOverlay.isShown()) shieldOverlay.hide();
        return;
    }
    const auto& id = *app.bundleIdentifier;
    if (shieldOverlay.isShown() && shieldOverlay.appId() == id) {
        // Already covered: a desktop may announce the same application again
        // (another of its windows, a window manager's focus dance). Fresh
        // panels would flicker and throw away a confirmation in progress;
        // the application is only asked to hide again.
        const bool hidden = workspace.hide(app);
        log.notice("shield over " + id + ", hide: " + boolText(hidden));
        return;
    }
    const auto appName = app.localizedName.value_or(id);
    std::weak_ptr<AppBlocker> weak = weak_from_this();
    std::vector<Shield::Action> actions;
    actions.push_back(backToNorvane());
    actions.push_back({"Always allow", false,
                       Shield::Action::Confirm{"Always allow " + appName + " while tracking?", "Allow"},
                       [weak, app] {
                           if (auto self = weak.lock()) self->alwaysAllow(app);
                       }});
    shieldOverlay.show(id, appName + " is blocked", std::move(actions));
    const bool hidden = workspace.hide(app);
    log.notice("shield over " + id + ", hide: " + boolText(hidden));
}

Shield::Action AppBlocker::backToNorvane() {
    return {"Back to Norvane", true, std::nullopt, [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->shieldOverlay.hide();
                    if (self->showWindow) self->showWindow();
                }
            }};
}

void AppBlocker::alwaysAllow(const RunningApplication& app) {
    if (!app.bundleIdentifier) return;
    if (std::find(current.allowed.begin(), current.allowed.end(), *app.bundleIdentifier) == current.allowed.end())
        current.allowed.push_back(*app.bundleIdentifier);
    changed();
    shieldOverlay.hide();
    workspace.activate(app);
}

void AppBlocker::shieldSite(const std::string& reported) {
    if (shieldOverlay.isShown()) return;  // one shield at a time
    const auto front = workspace.frontmostApplication();
    if (!front || !front->bundleIdentifier) return;
    const auto& browser = *front->bundleIdentifier;
    if (!blocking::isBrowser(browser)) return;
    // The guard redirects the tabs of the browsers it reaches.
    if (guard.guards(browser) && !guard.refused().contains(browser)) return;
    const auto host = reported.starts_with("www.") ? reported.substr(4) : reported;
    log.notice("shield over site " + host);
    std::weak_ptr<AppBlocker> weak = weak_from_this();
    std::vector<Shield::Action> actions;
    actions.push_back(backToNorvane());
    actions.push_back({"Close", false, std::nullopt, [weak, app = *front] {
                           if (auto self = weak.lock()) {
                               self->shieldOverlay.hide();
                               self->workspace.activate(app);
                           }
                       }});
    shieldOverlay.show(std::nullopt, host + " is blocked", std::move(actions));
}

bool AppBlocker::allowSite(const std::string& host) {
    const auto reason = blockReason(host);
    if (reason == "blacklist") {
        std::erase_if(current.blacklist, [&](const std::string& entry) { return blocking::matchesList(host, {entry}); });
    } else if (reason == "whitelist") {
        current.whitelist.push_back(host);
    } else {
        return false;  // not blocked, or blocked by a habit group: nothing to allow
    }
    changed();
    return true;
}

}  // namespace norvane
