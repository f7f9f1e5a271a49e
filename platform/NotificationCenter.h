#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/Json.h"
#include "platform/Time.h"

namespace norvane {

// Calendar fields to match; an absent field matches any value.
struct DateComponents {
    std::optional<int> year{}, month{}, day{}, hour{}, minute{}, second{};
    std::optional<int> weekday{};  // 1 = Sunday ... 7 = Saturday
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// When a request is delivered: at local calendar dates matching `components`
// (once, or at every match), or once after `interval` seconds.
struct NotificationTrigger {
    enum class Kind { calendar, timeInterval };
    Kind kind = Kind::timeInterval;
    DateComponents components;
    double interval = 0;
    bool repeats = false;
    friend bool operator==(const NotificationTrigger&, const NotificationTrigger&) = default;
};

struct NotificationContent {
    std::string title;
    std::string body;
    std::string threadIdentifier;
    std::string categoryIdentifier;
    std::optional<std::string> sound;  // a file name in the user's sounds folder; nothing = the default sound
    Json userInfo = Json::object();
    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    NotificationTrigger trigger;
};

struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;  // choosing it brings the application forward
    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    friend bool operator==(const NotificationCategory&, const NotificationCategory&) = default;
};

enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

// How a notification due while the application runs is shown.
enum class PresentationOptions { full, silent, none };  // banner+list+sound, banner+list, not shown

// The user's answer to a delivered notification.
struct NotificationResponse {
    enum class Kind { open, dismiss, action };  // clicked it, dismissed it, chose a button
    Kind kind = Kind::open;
    std::string actionIdentifier;  // the button's identifier for `action`
    NotificationRequest request;
};

// Asked by the center as notifications are delivered and answered. Each
// completion must be called exactly once.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    virtual void willPresent(const NotificationRequest& request, std::function<void(PresentationOptions)> completion) = 0;
    virtual void didReceive(const NotificationResponse& response, std::function<void()> completion) = 0;
};

// The process's local notification center: schedules requests, delivers them
// when due, and keeps categories and the delivered list. Completions run on
// the main thread, always after the call returns.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Held weakly (by plain pointer); the delegate outlives the center or
    // clears itself.
    virtual void setDelegate(NotificationCenterDelegate* delegate) = 0;
    virtual void authorizationStatus(std::function<void(AuthorizationStatus)> completion) = 0;
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    // Adds or replaces (same identifier) a pending request; the error text on failure.
    virtual void add(NotificationRequest request, std::function<void(std::optional<std::string> error)> completion) = 0;
    virtual void removePendingRequests(const std::vector<std::string>& identifiers) = 0;
    virtual void pendingRequests(std::function<void(std::vector<NotificationRequest>)> completion) = 0;
    virtual void deliveredNotifications(std::function<void(std::vector<NotificationRequest>)> completion) = 0;
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
};

}  // namespace norvane
