#pragma once
#include <map>
#include <string>
#include <vector>
#include "platform/NotificationServer.h"

namespace norvane {

// A notification server that shows nothing: it keeps what is on screen by key,
// and the test answers as the user or the server would. Shows complete at once
// unless `holdShows` keeps their answers back until `answerShows`.
class FakeNotificationServer final : public NotificationServer {
public:
    void show(const std::string& key, const DesktopNotification& notification,
              std::function<void(std::optional<std::string>)> completion) override {
        if (!running) return completion(std::string("no notification server"));
        onScreen[key] = notification;
        history.push_back(notification);
        if (holdShows) return held.push_back(std::move(completion));
        completion(std::nullopt);
    }
    void close(const std::string& key) override {
        closed.push_back(key);
        onScreen.erase(key);
    }
    void probe(std::function<void(bool)> completion) override { completion(running); }
    [[nodiscard]] bool keepsNotificationsAcrossRestarts() const override { return keepsAcrossRestarts; }

    // The user clicks, chooses a button, or the server closes the notification.
    void act(const std::string& key, const std::string& actionKey) {
        if (onAction) onAction(key, actionKey);
    }
    void closeBy(const std::string& key, CloseReason reason) {
        onScreen.erase(key);
        if (onClosed) onClosed(key, reason);
    }
    void answerShows(std::optional<std::string> error = std::nullopt) {
        for (auto& completion : std::exchange(held, {})) completion(error);
    }

    bool running = true;
    bool keepsAcrossRestarts = false;
    bool holdShows = false;
    std::map<std::string, DesktopNotification> onScreen;
    std::vector<DesktopNotification> history;
    std::vector<std::string> closed;
    std::vector<std::function<void(std::optional<std::string>)>> held;
};

}  // namespace norvane
