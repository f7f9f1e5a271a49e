#pragma once
#include <map>
#include <string>
#include "platform/NotificationServer.h"
#include "platform/linux/GObjectPtr.h"

typedef struct _NotifyNotification NotifyNotification;

namespace norvane {

// org.freedesktop.Notifications through libnotify: buttons as actions, a
// "default" action for a click on the notification, the close reason, and the
// sound hints ("sound-file", "sound-name", "suppress-sound"; servers without
// the "sound" capability ignore them). Answers only reach the connection that
// showed a notification, so this object keeps the application's connection
// and every shown notification alive until it is closed.
class LibnotifyServer final : public NotificationServer {
public:
    // `appName` is shown by servers as the sender; `desktopEntry` names our .desktop file.
    LibnotifyServer(std::string appName, std::string desktopEntry);
    ~LibnotifyServer() override;

    std::variant<Id, std::string> show(const DesktopNotification& notification, std::optional<Id> replacing) override;
    void close(Id id) override;
    void probe(std::function<void(bool answered)> completion) override;

private:
    static void actionInvoked(NotifyNotification* notification, char* action, gpointer self);
    static void closed(NotifyNotification* notification, gpointer self);

    std::string desktopEntry;
    std::map<Id, GObjectPtr<NotifyNotification>> shown;
};

}  // namespace norvane
