#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/Bridge.h"
#include "platform/ApplicationActivation.h"
#include "platform/Log.h"
#include "platform/MainWindow.h"
#include "platform/NotificationCenter.h"

namespace norvane {

// The "LocalNotifications" plugin: the page schedules, lists and removes local
// notifications in the notification center, and hears the user's answers as
// held "localNotificationActionPerformed" events. It is the center's delegate:
// it decides how a notification due while the application runs is shown.
class Notifications final : public MacPlugin,
                            public NotificationCenterDelegate,
                            public std::enable_shared_from_this<Notifications> {
public:
    // Where the timer sounds come from (the bundle's web folder) and where the
    // notification server looks for them; an empty path means there is none.
    struct SoundFolders {
        std::filesystem::path source;
        std::filesystem::path destination;
    };

    // Becomes the center's delegate and installs the sounds. The center and
    // the activation must outlive the plugin (and so the bridge holding it).
    Notifications(Bridge& bridge, std::function<MainWindow*()> window, NotificationCenter& center,
                  ApplicationActivation& activation, LogSink& log, SoundFolders sounds);
    ~Notifications() override;

    [[nodiscard]] std::string name() const override { return "LocalNotifications"; }
    [[nodiscard]] std::vector<std::string> methods() const override;
    [[nodiscard]] std::vector<std::string> events() const override { return {"localNotificationActionPerformed"}; }
    void handle(const std::string& method, const Json& options, Completion done) override;

    void willPresent(const NotificationRequest& request, std::function<void(PresentationOptions)> completion) override;
    void didReceive(const NotificationResponse& response, std::function<void()> completion) override;

    // The page's notification dictionary as a request; nothing without a numeric "id".
    static std::optional<NotificationRequest> makeRequest(const Json& notification);
    // A number of milliseconds or an internet date-time text; nothing otherwise.
    static std::optional<Instant> parseAt(const Json& at);
    // {"id", "title", "body", "extra"?} as the page lists notifications.
    static Json describe(const std::string& identifier, const NotificationContent& content);
    static std::optional<NotificationCategory> makeActionType(const Json& type);

    // Copies the "timer-*.wav" files that are not there yet; failures are silent.
    static void installSounds(const SoundFolders& folders);

private:
    struct Scheduling;
    void addNext(std::shared_ptr<Scheduling> run);

    Bridge& bridge;
    std::function<MainWindow*()> window;
    NotificationCenter& center;
    ApplicationActivation& activation;
    Logger log;
};

}  // namespace norvane
