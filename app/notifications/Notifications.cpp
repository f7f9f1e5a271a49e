#include "app/notifications/Notifications.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/JsonText.h"
#include "app/notifications/InternetDate.h"
#include "platform/LocalTime.h"
#include "platform/JsonMembers.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

// The integer value of a JSON number (7.9 counts as 7), saturated at the
// 64-bit range.
std::optional<int64_t> integer(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX));
    if (v->is_number_integer()) return v->get<int64_t>();
    const double n = std::trunc(v->get<double>());
    if (std::isnan(n)) return std::nullopt;
    if (n >= 9.2233720368547758e18) return INT64_MAX;
    if (n <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(n);
}

std::optional<int> smallInteger(const Json& d, const char* key) {
    const auto n = integer(jsonMember(d, key));
    if (!n) return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(*n, INT32_MIN, INT32_MAX));
}

const Json& arrayOrEmpty(const Json& options, const char* key) {
    static const Json empty = Json::array();
    const auto* v = jsonMember(options, key);
    return v && v->is_array() ? *v : empty;
}

// The identifiers of `options[key]`'s objects that have a numeric "id".
std::vector<std::string> notificationIds(const Json& options) {
    std::vector<std::string> ids;
    for (const auto& entry : arrayOrEmpty(options, "notifications"))
        if (const auto id = integer(jsonMember(entry, "id"))) ids.push_back(std::to_string(*id));
    return ids;
}

// An identifier read back as a signed decimal integer: one optional sign, then
// digits only, within the 64-bit range; 0 for anything else.
int64_t identifierNumber(std::string_view identifier) {
    const bool negative = !identifier.empty() && identifier.front() == '-';
    if (!identifier.empty() && (identifier.front() == '+' || negative)) identifier.remove_prefix(1);
    if (identifier.empty() || identifier.front() < '0' || identifier.front() > '9') return 0;
    // Parsed with its sign so that the most negative value is in range.
    const std::string signedDigits = (negative ? "-" : "") + std::string(identifier);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return 0;
    return value;
}

std::string permissionText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::authorized:
        case AuthorizationStatus::provisional:
        case AuthorizationStatus::ephemeral: return "granted";
        case AuthorizationStatus::denied: return "denied";
        case AuthorizationStatus::notDetermined: break;
    }
    return "prompt";
}

}  // namespace

struct Notifications::Scheduling {
    std::vector<Json> entries;
    size_t next = 0;
    Json result = Json::array();
    std::shared_ptr<Completion> done;
};

Notifications::Notifications(Bridge& bridge, std::function<MainWindow*()> window, NotificationCenter& center,
                             ApplicationActivation& activation, LogSink& sink, SoundFolders sounds)
    : bridge(bridge), window(std::move(window)), center(center), activation(activation),
      log(sink, "com.wrenfield.app", "notifications") {
    center.setDelegate(this);
    installSounds(sounds);
}

Notifications::~Notifications() { center.setDelegate(nullptr); }

std::vector<std::string> Notifications::methods() const {
    return {"checkPermissions", "requestPermissions",         "schedule",
            "update",           "cancel",                     "getPending",
            "getDeliveredNotifications", "removeDeliveredNotifications", "registerActionTypes"};
}

void Notifications::handle(const std::string& method, const Json& options, Completion completion) {
    // Platform completions are copyable callbacks; the answer is not.
    auto done = std::make_shared<Completion>(std::move(completion));
    if (method == "checkPermissions") {
        return center.authorizationStatus(
            [done](AuthorizationStatus status) { (*done)(Json{{"display", permissionText(status)}}); });
    }
    if (method == "requestPermissions") {
        // The answer itself does not matter: the status read afterwards is the result.
        return center.requestAuthorization([this, weak = weak_from_this(), done](bool) {
            if (weak.expired()) return (*done)(Json{{"display", "prompt"}});
            center.authorizationStatus(
                [done](AuthorizationStatus status) { (*done)(Json{{"display", permissionText(status)}}); });
        });
    }
    if (method == "schedule" || method == "update") {
        const auto& list = arrayOrEmpty(options, "notifications");
        auto run = std::make_shared<Scheduling>(Scheduling{{list.begin(), list.end()}, 0, Json::array(), done});
        return addNext(std::move(run));
    }
    if (method == "cancel") {
        center.removePendingRequests(notificationIds(options));
        return (*done)();
    }
    if (method == "removeDeliveredNotifications") {
        center.removeDeliveredNotifications(notificationIds(options));
        return (*done)();
    }
    if (method == "getPending" || method == "getDeliveredNotifications") {
        auto answer = [done](std::vector<NotificationRequest> requests) {
            Json list = Json::array();
            for (const auto& request : requests) list.push_back(describe(request.identifier, request.content));
            (*done)(Json{{"notifications", std::move(list)}});
        };
        if (method == "getPending") return center.pendingRequests(std::move(answer));
        return center.deliveredNotifications(std::move(answer));
    }
    if (method == "registerActionTypes") {
        std::vector<NotificationCategory> categories;
        for (const auto& type : arrayOrEmpty(options, "types"))
            if (auto category = makeActionType(type)) categories.push_back(std::move(*category));
        center.setCategories(std::move(categories));
        return (*done)();
    }
    (*done)();
}

// Adds the entries strictly one after the other: each add starts when the
// previous one has completed.
void Notifications::addNext(std::shared_ptr<Scheduling> run) {
    while (run->next < run->entries.size()) {
        auto request = makeRequest(run->entries[run->next++]);
        if (!request) continue;  // no numeric id: skipped without a message
        const std::string identifier = request->identifier;
        center.add(std::move(*request), [weak = weak_from_this(), run, identifier](std::optional<std::string> error) {
            auto self = weak.lock();
            if (error) {
                if (self) self->log.error("schedule " + identifier + ": " + *error);
            } else {
                run->result.push_back(Json{{"id", identifierNumber(identifier)}});
            }
            if (!self) return (*run->done)(Json{{"notifications", run->result}});
            self->addNext(run);
        });
        return;
    }
    (*run->done)(Json{{"notifications", std::move(run->result)}});
}

std::optional<NotificationRequest> Notifications::makeRequest(const Json& notification) {
    const auto id = integer(jsonMember(notification, "id"));
    if (!id) return std::nullopt;
    NotificationRequest request;
    request.identifier = std::to_string(*id);

    auto& content = request.content;
    content.title = jsonText(notification, "title").value_or("");
    content.body = jsonText(notification, "body").value_or("");
    content.threadIdentifier = jsonText(notification, "threadIdentifier").value_or("");
    content.categoryIdentifier = jsonText(notification, "actionTypeId").value_or("");
    content.sound = jsonText(notification, "sound");
    if (const auto* extra = jsonMember(notification, "extra"); extra && (extra->is_object() || extra->is_array())) {
        // Only arrays and objects serialise; anything else leaves no extra data.
        if (auto json = compactJson(*extra)) content.userInfo["extra"] = std::move(*json);
    }
    if (const auto* foreground = jsonMember(notification, "foreground"); foreground && foreground->is_boolean())
        content.userInfo["foreground"] = foreground->get<bool>();

    static const Json noSchedule = Json::object();
    const auto* scheduleMember = jsonMember(notification, "schedule");
    const Json& schedule = scheduleMember && scheduleMember->is_object() ? *scheduleMember : noSchedule;
    auto& trigger = request.trigger;
    if (const auto* on = jsonMember(schedule, "on"); on && on->is_object()) {
        trigger.kind = NotificationTrigger::Kind::calendar;
        trigger.components.weekday = smallInteger(*on, "weekday");
        trigger.components.hour = smallInteger(*on, "hour");
        trigger.components.minute = smallInteger(*on, "minute");
        trigger.repeats = true;
    } else if (const auto* at = jsonMember(schedule, "at"); at && parseAt(*at)) {
        const CivilTime local = localTime(*parseAt(*at));
        trigger.kind = NotificationTrigger::Kind::calendar;
        trigger.components = {local.year, local.month, local.day, local.hour, local.minute, local.second, std::nullopt};
        trigger.repeats = false;
    } else {
        trigger.kind = NotificationTrigger::Kind::timeInterval;
        trigger.interval = 1;
        trigger.repeats = false;
    }
    return request;
}

std::optional<Instant> Notifications::parseAt(const Json& at) {
    // Clamped to what a JavaScript Date holds (100,000,000 days either side of
    // 1970) before anything converts it to an integer type, where a page's
    // 1e300 would not fit.
    if (at.is_number()) return instantFromMilliseconds(std::clamp(at.get<double>(), -8.64e15, 8.64e15));
    if (!at.is_string()) return std::nullopt;
    const auto& value = at.get_ref<const std::string&>();
    if (auto date = parseInternetDate(value, FractionalSeconds::required)) return date;
    return parseInternetDate(value, FractionalSeconds::absent);
}

Json Notifications::describe(const std::string& identifier, const NotificationContent& content) {
    Json description{{"id", identifierNumber(identifier)}, {"title", content.title}, {"body", content.body}};
    if (const auto extra = jsonText(content.userInfo, "extra")) {
        auto value = Json::parse(*extra, nullptr, false);
        if (!value.is_discarded() && (value.is_object() || value.is_array())) description["extra"] = std::move(value);
    }
    return description;
}

std::optional<NotificationCategory> Notifications::makeActionType(const Json& type) {
    auto id = jsonText(type, "id");
    if (!id) return std::nullopt;
    NotificationCategory category{std::move(*id), {}};
    if (const auto* actions = jsonMember(type, "actions"); actions && actions->is_array()) {
        for (const auto& action : *actions) {
            auto actionId = jsonText(action, "id");
            auto title = jsonText(action, "title");
            if (!actionId || !title) continue;
            const auto* foreground = jsonMember(action, "foreground");
            category.actions.push_back({std::move(*actionId), std::move(*title),
                                        foreground && foreground->is_boolean() && foreground->get<bool>()});
        }
    }
    return category;
}

void Notifications::installSounds(const SoundFolders& folders) {
    if (folders.source.empty() || folders.destination.empty()) return;
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folders.source, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) return;
    fs::create_directories(folders.destination, error);  // failure (it exists) is ignored
    for (const auto& name : names) {
        if (!name.starts_with("timer-") || !name.ends_with(".wav")) continue;
        const auto target = folders.destination / name;
        if (fs::exists(fs::symlink_status(target, error))) continue;  // never overwrite
        fs::copy_file(folders.source / name, target, fs::copy_options::none, error);
    }
}

void Notifications::willPresent(const NotificationRequest& request, std::function<void(PresentationOptions)> completion) {
    const auto* foreground = jsonMember(request.content.userInfo, "foreground");
    const bool quiet = foreground && foreground->is_boolean() && !foreground->get<bool>();
    if (!quiet) return completion(PresentationOptions::full);
    if (activation.isActive()) return completion(PresentationOptions::none);
    MainWindow* main = window ? window() : nullptr;
    // A minimised window is out of sight, like a closed one: the sound tells.
    completion(main && main->isOnScreen() ? PresentationOptions::silent : PresentationOptions::full);
}

void Notifications::didReceive(const NotificationResponse& response, std::function<void()> completion) {
    std::string actionId;
    switch (response.kind) {
        case NotificationResponse::Kind::open: actionId = "tap"; break;
        case NotificationResponse::Kind::dismiss: actionId = "dismiss"; break;
        case NotificationResponse::Kind::action: actionId = response.actionIdentifier; break;
    }
    // The description goes through its JSON text and back, as the event's data
    // always has: what cannot be encoded becomes an empty object.
    const std::string bytes = compactJson(describe(response.request.identifier, response.request.content)).value_or("");
    Json notification = Json::object();
    if (auto decoded = parseMessage(bytes)) notification = std::move(*decoded);

    if (actionId == "tap") {
        if (MainWindow* main = window ? window() : nullptr) main->present();
        activation.activate();
    }
    bridge.emit(name(), "localNotificationActionPerformed", Json{{"actionId", actionId}, {"notification", notification}},
                true);
    completion();
}

}  // namespace norvane
