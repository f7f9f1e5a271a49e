#pragma once
#include <map>
#include <string>
#include <vector>
#include "platform/NotificationServer.h"

namespace norvane {

// A notification server that shows nothing: it keeps what is on screen, and
// the test answers as the user or the server would.
class FakeNotificationServer final : public NotificationServer {
public:
    std::variant<Id, std::string> show(const DesktopNotification& notification, std::optional<Id> replacing) override {
        if (!running) return std::string("no notification server");
        const Id id = replacing && onScreen.contains(*replacing) ? *replacing : nextId++;
        onScreen[id] = notification;
        history.push_back(notification);
        return id;
    }
    void close(Id id) override {
        closed.push_back(id);
        onScreen.erase(id);
    }
    void probe(std::function<void(bool)> completion) override { completion(running); }

    // The user clicks, chooses a button, or the server closes the notification.
    void act(Id id, const std::string& key) {
        if (onAction) onAction(id, key);
    }
    void closeBy(Id id, CloseReason reason) {
        onScreen.erase(id);
        if (onClosed) onClosed(id, reason);
    }

    bool running = true;
    Id nextId = 1;
    std::map<Id, DesktopNotification> onScreen;
    std::vector<DesktopNotification> history;
    std::vector<Id> closed;
};

}  // namespace norvane
