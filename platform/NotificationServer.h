#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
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

// The desktop's notification server (org.freedesktop.Notifications). Answers
// arrive through the callbacks on the main thread.
class NotificationServer {
public:
    using Id = uint32_t;  // the server's identifier of a shown notification
    static constexpr const char* defaultActionKey = "default";
    enum class CloseReason { expired = 1, dismissed = 2, closedByCall = 3, other = 4 };

    virtual ~NotificationServer() = default;
    // Shows a notification, replacing the one with `replacing` where given.
    // The server's identifier, or the reason it could not be shown.
    [[nodiscard]] virtual std::variant<Id, std::string> show(const DesktopNotification& notification,
                                                             std::optional<Id> replacing) = 0;
    // Takes a shown notification down (also one shown by an earlier run).
    virtual void close(Id id) = 0;
    // Whether a server answers on the bus; the answer comes later.
    virtual void probe(std::function<void(bool answered)> completion) = 0;

    std::function<void(Id, const std::string& actionKey)> onAction;
    std::function<void(Id, CloseReason)> onClosed;
};

}  // namespace norvane
