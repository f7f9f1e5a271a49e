#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationServer.h"
#include "platform/SettingsStore.h"

namespace norvane {

// The application's own notification center, for desktops that schedule
// nothing themselves: keeps pending requests (persisted in `state`, so they
// survive a restart), fires them from wall-clock dates on the main loop,
// shows them through the desktop's notification server with the category's
// buttons, and reports the user's answers to its delegate.
//
// At start a one-time request whose date passed while the application was not
// running is delivered at once; a repeating one waits for its next match.
// Delivered notifications of an earlier run are kept only when the server can
// still answer and close them by their identifier; otherwise they are out of
// reach and dropped.
// Changes reach `state` within `saveDelay` (and on destruction), so a burst of
// adds is written once.
class LocalNotificationCenter final : public NotificationCenter {
public:
    static constexpr Duration saveDelay{0.2};

    LocalNotificationCenter(MainLoop& loop, Clock& clock, SettingsStore& state, NotificationServer& server,
                            LogSink& log, std::filesystem::path soundsFolder);
    ~LocalNotificationCenter() override;

    void setDelegate(NotificationCenterDelegate* delegate) override { this->delegate = delegate; }
    void authorizationStatus(std::function<void(AuthorizationStatus)> completion) override;
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    void add(NotificationRequest request, std::function<void(std::optional<std::string> error)> completion) override;
    void removePendingRequests(const std::vector<std::string>& identifiers) override;
    void pendingRequests(std::function<void(std::vector<NotificationRequest>)> completion) override;
    void deliveredNotifications(std::function<void(std::vector<NotificationRequest>)> completion) override;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;
    void setCategories(std::vector<NotificationCategory> categories) override;

    // How many requests will still fire.
    [[nodiscard]] size_t pendingCount() const {
        size_t count = 0;
        for (const auto& [identifier, entry] : pending) count += entry.due ? 1 : 0;
        return count;
    }
    // When the pending request fires next; nothing when it is not pending.
    [[nodiscard]] std::optional<Instant> nextFireDate(const std::string& identifier) const;
    // Writes pending changes now.
    void save();

    // The user chose a button whose action brings the application forward
    // (NotificationAction::foreground); called before the delegate hears it.
    std::function<void()> onForegroundAction;

private:
    struct Pending {
        NotificationRequest request;
        uint64_t order = 0;
        std::optional<Instant> due;  // nothing: never fires again
    };
    struct Delivered {
        NotificationRequest request;
        bool shown = false;  // on screen under its identifier, as far as we know
    };

    void load();
    void schedule(Pending& entry, std::optional<Instant> due);
    void unschedule(Pending& entry);
    void arm();
    void fireDue();
    void deliver(NotificationRequest request);
    void present(const std::string& identifier, PresentationOptions options);
    void answer(const std::string& identifier, NotificationResponse::Kind kind, const std::string& actionIdentifier);
    // The button `action` of the request's category, or nothing when the
    // category (or the request) has none of that name.
    [[nodiscard]] const NotificationAction* findAction(const NotificationRequest& request, const std::string& action) const;
    void markDirty();
    std::vector<Delivered>::iterator findDelivered(const std::string& identifier);

    MainLoop& loop;
    Clock& clock;
    SettingsStore& state;
    NotificationServer& server;
    Logger log;
    std::filesystem::path soundsFolder;
    NotificationCenterDelegate* delegate = nullptr;

    std::map<std::string, Pending> pending;
    std::set<std::pair<double, std::string>> queue;  // (due seconds, identifier)
    std::optional<double> armedFor;
    TimerHandle alarm;
    std::vector<Delivered> delivered;  // oldest first
    std::vector<NotificationCategory> categories;
    uint64_t nextOrder = 0;
    TimerHandle saveTimer;
    bool dirty = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace norvane
