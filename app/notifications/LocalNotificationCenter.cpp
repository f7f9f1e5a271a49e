#include "app/notifications/LocalNotificationCenter.h"

#include <algorithm>

#include "app/notifications/CalendarMatch.h"

namespace norvane {
namespace {

// Button keys carry a prefix so that a page's action named "default" cannot
// pass for a click on the notification itself.
constexpr std::string_view actionPrefix = "action:";

std::optional<int> intOrNone(const Json& d, const char* key) {
    const auto it = d.find(key);
    if (it == d.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}
std::string textOr(const Json& d, const char* key) {
    const auto it = d.find(key);
    return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// The member `key` when it is an object; an empty object otherwise.
const Json& objectOrEmpty(const Json& d, const char* key) {
    static const Json empty = Json::object();
    const auto it = d.find(key);
    return it != d.end() && it->is_object() ? *it : empty;
}

// A request as the state file keeps it. Absent date components are left out.
Json encode(const NotificationRequest& r) {
    Json components = Json::object();
    const auto& c = r.trigger.components;
    const std::pair<const char*, const std::optional<int>&> fields[] = {
        {"year", c.year},     {"month", c.month},   {"day", c.day},         {"hour", c.hour},
        {"minute", c.minute}, {"second", c.second}, {"weekday", c.weekday},
    };
    for (const auto& [name, value] : fields)
        if (value) components[name] = *value;
    Json content{{"title", r.content.title}, {"body", r.content.body}, {"userInfo", r.content.userInfo}};
    if (!r.content.threadIdentifier.empty()) content["threadIdentifier"] = r.content.threadIdentifier;
    if (!r.content.categoryIdentifier.empty()) content["categoryIdentifier"] = r.content.categoryIdentifier;
    if (r.content.sound) content["sound"] = *r.content.sound;
    Json trigger{{"kind", r.trigger.kind == NotificationTrigger::Kind::calendar ? "calendar" : "timeInterval"},
                 {"components", std::move(components)},
                 {"repeats", r.trigger.repeats}};
    if (r.trigger.kind == NotificationTrigger::Kind::timeInterval) trigger["interval"] = r.trigger.interval;
    return Json{{"identifier", r.identifier}, {"content", std::move(content)}, {"trigger", std::move(trigger)}};
}

std::optional<NotificationRequest> decode(const Json& d) {
    if (!d.is_object()) return std::nullopt;
    const auto identifier = d.find("identifier");
    if (identifier == d.end() || !identifier->is_string()) return std::nullopt;
    NotificationRequest r;
    r.identifier = identifier->get<std::string>();
    const Json& content = objectOrEmpty(d, "content");
    r.content.title = textOr(content, "title");
    r.content.body = textOr(content, "body");
    r.content.threadIdentifier = textOr(content, "threadIdentifier");
    r.content.categoryIdentifier = textOr(content, "categoryIdentifier");
    if (const auto it = content.find("sound"); it != content.end() && it->is_string()) r.content.sound = it->get<std::string>();
    if (const auto it = content.find("userInfo"); it != content.end() && it->is_object()) r.content.userInfo = *it;
    const Json& trigger = objectOrEmpty(d, "trigger");
    r.trigger.kind = textOr(trigger, "kind") == "calendar" ? NotificationTrigger::Kind::calendar
                                                          : NotificationTrigger::Kind::timeInterval;
    const Json& components = objectOrEmpty(trigger, "components");
    r.trigger.components = {intOrNone(components, "year"),   intOrNone(components, "month"),
                            intOrNone(components, "day"),    intOrNone(components, "hour"),
                            intOrNone(components, "minute"), intOrNone(components, "second"),
                            intOrNone(components, "weekday")};
    if (const auto it = trigger.find("interval"); it != trigger.end() && it->is_number()) r.trigger.interval = it->get<double>();
    if (const auto it = trigger.find("repeats"); it != trigger.end() && it->is_boolean()) r.trigger.repeats = it->get<bool>();
    return r;
}

// An interval trigger add() takes: a positive interval, of at least a minute
// when it repeats. Requests read back from the state are held to it too.
bool validInterval(const NotificationTrigger& trigger) {
    return trigger.interval > 0 && !(trigger.repeats && trigger.interval < 60);
}

// A sound name from the page names a file in the sounds folder and nothing
// else: a path would let the page point the server at any file.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

LocalNotificationCenter::LocalNotificationCenter(MainLoop& loop, Clock& clock, SettingsStore& state,
                                                 NotificationServer& server, LogSink& sink,
                                                 std::filesystem::path soundsFolder)
    : loop(loop), clock(clock), state(state), server(server), log(sink, "com.wrenfield.app", "notifications"),
      soundsFolder(std::move(soundsFolder)) {
    server.onAction = [this](const std::string& key, const std::string& action) {
        if (action == NotificationServer::defaultActionKey) return answer(key, NotificationResponse::Kind::open, "");
        if (action.starts_with(actionPrefix))
            answer(key, NotificationResponse::Kind::action, action.substr(actionPrefix.size()));
    };
    server.onClosed = [this](const std::string& key, NotificationServer::CloseReason reason) {
        if (reason == NotificationServer::CloseReason::dismissed) return answer(key, NotificationResponse::Kind::dismiss, "");
        // Expired banners stay in the delivered list; the server forgets them.
        if (auto it = findDelivered(key); it != delivered.end()) it->shown = false;
    };
    load();
}

LocalNotificationCenter::~LocalNotificationCenter() {
    server.onAction = nullptr;
    server.onClosed = nullptr;
    *alive = false;
    if (dirty) save();
}

void LocalNotificationCenter::authorizationStatus(std::function<void(AuthorizationStatus)> completion) {
    // Nobody is asked on the desktop: a running notification server is the permission.
    requestAuthorization([completion = std::move(completion)](bool answered) {
        completion(answered ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
    });
}

void LocalNotificationCenter::requestAuthorization(std::function<void(bool)> completion) {
    // The answer is posted, so it never runs inside this call even when the
    // server answers at once.
    server.probe([&loop = loop, completion = std::move(completion)](bool answered) {
        loop.post([completion, answered] { completion(answered); });
    });
}

void LocalNotificationCenter::add(NotificationRequest request, std::function<void(std::optional<std::string>)> completion) {
    const Instant now = clock.now();
    std::optional<Instant> due;
    if (request.trigger.kind == NotificationTrigger::Kind::timeInterval) {
        if (!validInterval(request.trigger)) {
            return loop.post([completion = std::move(completion), weak = std::weak_ptr<bool>(alive)] {
                completion("time interval must be greater than 0, and at least 60 when repeating");
            });
        }
        due = now + Duration{request.trigger.interval};
    } else {
        due = nextCalendarDate(request.trigger, now);
        if (!due) {
            return loop.post([completion = std::move(completion)] { completion("the calendar trigger never fires"); });
        }
    }
    const std::string identifier = request.identifier;
    if (auto it = pending.find(identifier); it != pending.end()) unschedule(it->second);
    auto& entry = pending[identifier];
    entry.request = std::move(request);
    entry.order = nextOrder++;
    schedule(entry, due);
    markDirty();
    arm();
    loop.post([completion = std::move(completion)] { completion(std::nullopt); });
}

void LocalNotificationCenter::removePendingRequests(const std::vector<std::string>& identifiers) {
    bool changed = false;
    for (const auto& identifier : identifiers) {
        const auto it = pending.find(identifier);
        if (it == pending.end()) continue;
        unschedule(it->second);
        pending.erase(it);
        changed = true;
    }
    if (!changed) return;
    markDirty();
    arm();
}

void LocalNotificationCenter::pendingRequests(std::function<void(std::vector<NotificationRequest>)> completion) {
    std::vector<const Pending*> ordered;
    ordered.reserve(pending.size());
    for (const auto& [id, entry] : pending) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(), [](const Pending* a, const Pending* b) { return a->order < b->order; });
    std::vector<NotificationRequest> list;
    list.reserve(ordered.size());
    for (const auto* entry : ordered) list.push_back(entry->request);
    loop.post([completion = std::move(completion), list = std::move(list)]() mutable { completion(std::move(list)); });
}

void LocalNotificationCenter::deliveredNotifications(std::function<void(std::vector<NotificationRequest>)> completion) {
    std::vector<NotificationRequest> list;
    for (const auto& d : delivered) list.push_back(d.request);
    loop.post([completion = std::move(completion), list = std::move(list)]() mutable { completion(std::move(list)); });
}

void LocalNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    bool changed = false;
    for (const auto& identifier : identifiers) {
        const auto it = findDelivered(identifier);
        if (it == delivered.end()) continue;
        if (it->shown) server.close(identifier);
        delivered.erase(it);
        changed = true;
    }
    if (changed) markDirty();
}

void LocalNotificationCenter::setCategories(std::vector<NotificationCategory> list) {
    categories = std::move(list);
    markDirty();
}

std::optional<Instant> LocalNotificationCenter::nextFireDate(const std::string& identifier) const {
    const auto it = pending.find(identifier);
    return it == pending.end() ? std::nullopt : it->second.due;
}

void LocalNotificationCenter::schedule(Pending& entry, std::optional<Instant> due) {
    entry.due = due;
    if (due) queue.emplace(secondsSince1970(*due), entry.request.identifier);
}

void LocalNotificationCenter::unschedule(Pending& entry) {
    if (entry.due) queue.erase({secondsSince1970(*entry.due), entry.request.identifier});
    entry.due.reset();
}

// One wall-clock timer for the earliest date, however many requests wait.
void LocalNotificationCenter::arm() {
    if (queue.empty()) {
        alarm.reset();
        armedFor.reset();
        return;
    }
    const double first = queue.begin()->first;
    if (alarm && armedFor == first) return;
    armedFor = first;
    alarm = loop.fireAt(instantFromSeconds(first), [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.expired()) return;
        armedFor.reset();
        fireDue();
    });
}

void LocalNotificationCenter::fireDue() {
    const Instant now = clock.now();
    // A date timer may wake a hair before its date when the clock is read at a
    // coarser resolution than the date was set with; that counts as due.
    const double dueBy = secondsSince1970(now) + 0.001;
    std::vector<NotificationRequest> due;
    while (!queue.empty() && queue.begin()->first <= dueBy) {
        const auto [when, identifier] = *queue.begin();
        auto& entry = pending.at(identifier);
        unschedule(entry);
        due.push_back(entry.request);
        if (entry.request.trigger.repeats) {
            // A calendar date is looked for after everything this pass counts
            // as due, so a wake-up a hair before the next date cannot find a
            // date that is already due.
            const auto next = entry.request.trigger.kind == NotificationTrigger::Kind::calendar
                                  ? nextMatch(entry.request.trigger.components,
                                              std::max(instantFromSeconds(dueBy), instantFromSeconds(when)))
                                  : std::optional<Instant>(std::max(now, instantFromSeconds(when)) +
                                                           Duration{entry.request.trigger.interval});
            // A next date that is already due would fire again in this pass,
            // and again, without end: each request fires at most once a pass,
            // and one that cannot is taken away whole, never left without a date.
            if (next && secondsSince1970(*next) <= dueBy) {
                log.error("repeat " + identifier + ": no next date after now; it stops repeating");
                pending.erase(identifier);
            } else {
                schedule(entry, next);
            }
        } else {
            pending.erase(identifier);
        }
    }
    arm();
    if (!due.empty()) markDirty();
    for (auto& request : due) deliver(std::move(request));
}

void LocalNotificationCenter::deliver(NotificationRequest request) {
    const std::string identifier = request.identifier;
    // A new delivery with the same identifier replaces the older one, on
    // screen too (the server replaces by key).
    bool shown = false;
    if (auto it = findDelivered(identifier); it != delivered.end()) {
        shown = it->shown;
        delivered.erase(it);
    }
    delivered.push_back({std::move(request), shown});
    markDirty();
    if (!delegate) return present(identifier, PresentationOptions::full);
    delegate->willPresent(delivered.back().request, [this, identifier, weak = std::weak_ptr<bool>(alive)](PresentationOptions options) {
        if (!weak.expired()) present(identifier, options);
    });
}

void LocalNotificationCenter::present(const std::string& identifier, PresentationOptions options) {
    const auto it = findDelivered(identifier);
    if (it == delivered.end()) return;
    if (options == PresentationOptions::none) {
        if (it->shown) server.close(identifier);
        it->shown = false;
        return;
    }
    const auto& content = it->request.content;
    DesktopNotification shown{content.title, content.body, {}, DesktopNotification::Sound::standard, {}};
    for (const auto& category : categories)
        if (category.identifier == content.categoryIdentifier && !content.categoryIdentifier.empty())
            for (const auto& action : category.actions)
                shown.actions.push_back({std::string(actionPrefix) + action.identifier, action.title});
    if (options == PresentationOptions::silent) {
        shown.sound = DesktopNotification::Sound::none;
    } else if (content.sound && isPlainFileName(*content.sound) && !soundsFolder.empty()) {
        shown.sound = DesktopNotification::Sound::file;
        shown.soundFile = (soundsFolder / *content.sound).string();
    }
    it->shown = true;
    server.show(identifier, shown, [this, identifier, weak = std::weak_ptr<bool>(alive)](std::optional<std::string> error) {
        if (weak.expired() || !error) return;
        if (auto failed = findDelivered(identifier); failed != delivered.end()) failed->shown = false;
        log.error("deliver " + identifier + ": " + *error);
    });
}

void LocalNotificationCenter::answer(const std::string& identifier, NotificationResponse::Kind kind,
                                     const std::string& actionIdentifier) {
    const auto it = findDelivered(identifier);
    // Servers close a notification after an action too: the answered one has
    // left the list by then, so only the first answer counts.
    if (it == delivered.end()) return;
    // Anyone on the session bus can answer with any action name; a button the
    // notification never showed is no answer of the user's.
    if (kind == NotificationResponse::Kind::action && !findAction(it->request, actionIdentifier)) {
        const auto& category = it->request.content.categoryIdentifier;
        log.error("answer " + identifier + ": " +
                  (category.empty() ? std::string("no category") : "category " + category) + " has no action " +
                  actionIdentifier + "; ignored");
        return;
    }
    NotificationResponse response{kind, actionIdentifier, it->request};
    // An answered notification leaves the list, as it leaves the desktop.
    delivered.erase(it);
    markDirty();
    if (kind == NotificationResponse::Kind::action && findAction(response.request, actionIdentifier)->foreground &&
        onForegroundAction)
        onForegroundAction();
    if (delegate) delegate->didReceive(response, [] {});
}

const NotificationAction* LocalNotificationCenter::findAction(const NotificationRequest& request,
                                                              const std::string& action) const {
    if (request.content.categoryIdentifier.empty()) return nullptr;
    for (const auto& category : categories)
        if (category.identifier == request.content.categoryIdentifier)
            for (const auto& a : category.actions)
                if (a.identifier == action) return &a;
    return nullptr;
}

std::vector<LocalNotificationCenter::Delivered>::iterator LocalNotificationCenter::findDelivered(const std::string& identifier) {
    return std::find_if(delivered.begin(), delivered.end(),
                        [&](const Delivered& d) { return d.request.identifier == identifier; });
}

void LocalNotificationCenter::markDirty() {
    dirty = true;
    if (saveTimer) return;
    saveTimer = loop.fireAfter(saveDelay, [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.expired()) return;
        saveTimer.reset();
        save();
    });
}

void LocalNotificationCenter::save() {
    dirty = false;
    saveTimer.reset();
    std::vector<const Pending*> ordered;
    for (const auto& [id, entry] : pending) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(), [](const Pending* a, const Pending* b) { return a->order < b->order; });
    Json list = Json::array();
    for (const auto* entry : ordered) {
        Json e = encode(entry->request);
        // Interval triggers count from when they were added, so their date is kept.
        if (entry->request.trigger.kind == NotificationTrigger::Kind::timeInterval && entry->due)
            e["fireDate"] = secondsSince1970(*entry->due);
        list.push_back(std::move(e));
    }
    Json shown = Json::array();
    for (const auto& d : delivered) shown.push_back(encode(d.request));
    Json types = Json::array();
    for (const auto& category : categories) {
        Json actions = Json::array();
        for (const auto& a : category.actions)
            actions.push_back({{"identifier", a.identifier}, {"title", a.title}, {"foreground", a.foreground}});
        types.push_back({{"identifier", category.identifier}, {"actions", std::move(actions)}});
    }
    state.setValue("notifications", Json{{"pending", std::move(list)}, {"delivered", std::move(shown)}, {"categories", std::move(types)}});
}

void LocalNotificationCenter::load() {
    const auto stored = state.value("notifications");
    if (!stored || !stored->is_object()) return;
    const Instant now = clock.now();
    if (const auto it = stored->find("pending"); it != stored->end() && it->is_array()) {
        for (const auto& e : *it) {
            auto request = decode(e);
            if (!request) continue;
            std::optional<Instant> due;
            if (request->trigger.kind == NotificationTrigger::Kind::timeInterval) {
                if (!validInterval(request->trigger)) continue;
                const auto fireDate = e.find("fireDate");
                if (fireDate == e.end() || !fireDate->is_number()) continue;
                due = instantFromSeconds(fireDate->get<double>());
            } else {
                due = nextCalendarDate(request->trigger, now);
            }
            const std::string identifier = request->identifier;
            auto& entry = pending[identifier];
            if (entry.due) unschedule(entry);
            entry.request = std::move(*request);
            entry.order = nextOrder++;
            schedule(entry, due);
        }
    }
    // What an earlier run showed is only ours to close and answer when the
    // server keeps it by our identifier. Otherwise it is stale: its answers go
    // to a connection that no longer exists. (Older state files also hold the
    // server's numbers under "shownAs"; they are never used.)
    const auto shownBefore = stored->find("delivered");
    if (shownBefore != stored->end() && shownBefore->is_array() && server.keepsNotificationsAcrossRestarts()) {
        for (const auto& e : *shownBefore)
            if (auto request = decode(e)) delivered.push_back({std::move(*request), true});
    } else if (shownBefore != stored->end() && !shownBefore->empty()) {
        markDirty();  // written without them
    }
    if (const auto it = stored->find("categories"); it != stored->end() && it->is_array()) {
        for (const auto& c : *it) {
            if (!c.is_object() || !c.contains("identifier") || !c["identifier"].is_string()) continue;
            NotificationCategory category{c["identifier"].get<std::string>(), {}};
            for (const auto& a : c.value("actions", Json::array()))
                if (a.is_object() && a.value("identifier", Json()).is_string() && a.value("title", Json()).is_string())
                    category.actions.push_back({a["identifier"].get<std::string>(), a["title"].get<std::string>(),
                                                a.contains("foreground") && a["foreground"].is_boolean() &&
                                                    a["foreground"].get<bool>()});
            categories.push_back(std::move(category));
        }
    }
    // Dates that passed while the application was not running fire on the first turn of the loop.
    arm();
}

}  // namespace norvane
