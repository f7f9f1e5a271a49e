#pragma once
#include <gio/gio.h>

#include <string>

#include "platform/NotificationServer.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

// Notifications through org.gtk.Notifications, the interface behind
// GNotification that GNOME Shell serves. The server keeps each notification
// under our own identifier and answers by activating the application's action
// `answerAction` over org.freedesktop.Application, starting the application
// through D-Bus activation when it is not running. So a notification of an
// earlier run can still be answered, replaced and closed.
//
// The protocol has no dismissal and no sound choice: the desktop plays its own
// sound by its own settings, and a dismissed notification is never reported.
class GtkNotificationServer final : public NotificationServer {
public:
    // The application action the server activates: "app." + this, with the
    // target (key, action key) of type "(ss)".
    static constexpr const char* answerAction = "notification-answer";

    explicit GtkNotificationServer(std::string applicationId);
    ~GtkNotificationServer() override;
    GtkNotificationServer(const GtkNotificationServer&) = delete;
    GtkNotificationServer& operator=(const GtkNotificationServer&) = delete;

    // Whether the session has such a server. One question to the bus daemon,
    // asked once at start (as the application's own registration is).
    static bool isAvailable();

    void show(const std::string& key, const DesktopNotification& notification,
              std::function<void(std::optional<std::string>)> completion) override;
    void close(const std::string& key) override;
    void probe(std::function<void(bool answered)> completion) override;
    [[nodiscard]] bool keepsNotificationsAcrossRestarts() const override { return true; }

    // The application's `answerAction` was activated with this target.
    void answer(const std::string& key, const std::string& actionKey);

private:
    void withBus(std::function<void(GDBusConnection*)> then);

    std::string applicationId;
    GObjectPtr<GCancellable> cancellable;
};

}  // namespace norvane
