#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// A notification as the desktop's notification server shows it.
struct DesktopNotification {
    struct Action {
        std::string key;    // reported back by onAction
        std::string label;  // the button's text
    };
    std::string summary;
    std::string body;
    std::vector<Action> actions;  // clicking the notification itself reports defaultActionKey
    // Sound: a file to play, the desktop's default sound, or none at all.
    enum class Sound { file, standard, none };
    Sound sound = Sound::standard;
    std::string soundFile;  // an absolute path, for Sound::file
};

// The desktop's notification server. Notifications are named by the caller's
// own key (the request identifier), never by an identifier of the server: a
// server hands its numbers out again after it restarts, so they mean nothing
// outside the connection that received them. Calls return at once (a server
// that hangs never stalls the caller); answers arrive through the callbacks on
// the main thread.
class NotificationServer {
public:
    static constexpr const char* defaultActionKey = "default";
    enum class CloseReason { expired = 1, dismissed = 2, closedByCall = 3, other = 4 };

    virtual ~NotificationServer() = default;
    // Shows a notification under `key`, replacing the one shown under the same
    // key. The completion hears nothing once it is shown, or why it was not.
    virtual void show(const std::string& key, const DesktopNotification& notification,
                      std::function<void(std::optional<std::string> error)> completion) = 0;
    // Takes down the notification shown under `key`, if this server knows it.
    virtual void close(const std::string& key) = 0;
    // Whether a server answers on the bus; the answer comes later.
    virtual void probe(std::function<void(bool answered)> completion) = 0;
    // Whether notifications shown by an earlier run of the application can
    // still be closed under their key and answered (their answers reach the
    // application, starting it when needed). Otherwise they are out of reach.
    [[nodiscard]] virtual bool keepsNotificationsAcrossRestarts() const = 0;

    std::function<void(const std::string& key, const std::string& actionKey)> onAction;
    // The notification is gone from the screen; for `other` also when the
    // server went away with it.
    std::function<void(const std::string& key, CloseReason)> onClosed;
};

}  // namespace norvane
