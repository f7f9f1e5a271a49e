#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

namespace norvane {

// A notification center held in memory. Completions are posted to the loop, as
// the real center answers later; the test sets failures and the user's answer
// to the authorization question.
class FakeNotificationCenter final : public NotificationCenter {
public:
    explicit FakeNotificationCenter(MainLoop& loop) : loop(loop) {}

    void setDelegate(NotificationCenterDelegate* d) override { delegate = d; }
    void authorizationStatus(std::function<void(AuthorizationStatus)> completion) override {
        loop.post([this, completion] { completion(status); });
    }
    void requestAuthorization(std::function<void(bool)> completion) override {
        ++authorizationRequests;
        loop.post([this, completion] {
            if (status == AuthorizationStatus::notDetermined) status = userAnswer;
            completion(status == AuthorizationStatus::authorized);
        });
    }
    void add(NotificationRequest request, std::function<void(std::optional<std::string>)> completion) override {
        addOrder.push_back(request.identifier);
        loop.post([this, request = std::move(request), completion]() mutable {
            if (const auto it = failures.find(request.identifier); it != failures.end()) return completion(it->second);
            std::erase_if(pending, [&](const auto& r) { return r.identifier == request.identifier; });
            pending.push_back(std::move(request));
            completion(std::nullopt);
        });
    }
    void removePendingRequests(const std::vector<std::string>& ids) override {
        std::erase_if(pending, [&](const auto& r) { return std::find(ids.begin(), ids.end(), r.identifier) != ids.end(); });
    }
    void pendingRequests(std::function<void(std::vector<NotificationRequest>)> completion) override {
        loop.post([this, completion] { completion(pending); });
    }
    void deliveredNotifications(std::function<void(std::vector<NotificationRequest>)> completion) override {
        loop.post([this, completion] { completion(delivered); });
    }
    void removeDeliveredNotifications(const std::vector<std::string>& ids) override {
        std::erase_if(delivered, [&](const auto& r) { return std::find(ids.begin(), ids.end(), r.identifier) != ids.end(); });
    }
    void setCategories(std::vector<NotificationCategory> list) override { categories = std::move(list); }

    [[nodiscard]] const NotificationRequest* find(const std::string& id) const {
        for (const auto& r : pending)
            if (r.identifier == id) return &r;
        return nullptr;
    }

    NotificationCenterDelegate* delegate = nullptr;
    AuthorizationStatus status = AuthorizationStatus::notDetermined;
    AuthorizationStatus userAnswer = AuthorizationStatus::authorized;
    int authorizationRequests = 0;
    std::map<std::string, std::string> failures;  // identifier -> error text of its add
    std::vector<std::string> addOrder;
    std::vector<NotificationRequest> pending;
    std::vector<NotificationRequest> delivered;
    std::vector<NotificationCategory> categories;

private:
    MainLoop& loop;
};

}  // namespace norvane
