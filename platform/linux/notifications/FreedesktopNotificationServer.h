#pragma once
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/NotificationServer.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

// org.freedesktop.Notifications over GDBus, every call asynchronous: buttons
// as actions, a "default" action for a click on the notification, the close
// reason, the sound hints ("sound-file", "sound-name", "suppress-sound";
// servers without the "sound" capability ignore them) and the desktop entry.
//
// The server's numbers live only as long as the server that gave them: when
// the name changes hands (the server restarted, the session changed) they are
// forgotten and every notification counts as closed. Its answers only reach
// the connection that showed a notification, so a notification of an earlier
// run is out of reach: keepsNotificationsAcrossRestarts() is false.
class FreedesktopNotificationServer final : public NotificationServer {
public:
    // `appName` is shown by servers as the sender; `desktopEntry` names our .desktop file.
    FreedesktopNotificationServer(std::string appName, std::string desktopEntry);
    ~FreedesktopNotificationServer() override;
    FreedesktopNotificationServer(const FreedesktopNotificationServer&) = delete;
    FreedesktopNotificationServer& operator=(const FreedesktopNotificationServer&) = delete;

    void show(const std::string& key, const DesktopNotification& notification,
              std::function<void(std::optional<std::string>)> completion) override;
    void close(const std::string& key) override;
    void probe(std::function<void(bool answered)> completion) override;
    [[nodiscard]] bool keepsNotificationsAcrossRestarts() const override { return false; }

private:
    struct Showing;
    using Id = uint32_t;

    void withBus(std::function<void(GDBusConnection*)> then);
    void connected(GObjectPtr<GDBusConnection> connection);
    void shown(Showing& call, GVariant* reply);
    void ownerChanged(const char* newOwner);
    void signalled(const char* sender, const char* signal, GVariant* parameters);
    [[nodiscard]] const std::string* keyOf(Id id) const;

    std::string appName;
    std::string desktopEntry;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GDBusConnection> bus;
    bool connecting = false;
    std::vector<std::function<void(GDBusConnection*)>> waiting;  // for the bus
    guint signalSubscription = 0;
    guint nameWatch = 0;
    std::string owner;               // the server that gave the numbers in `ids`
    std::map<std::string, Id> ids;   // key -> the server's number, this server only
    std::map<std::string, uint64_t> inFlight;  // key -> the newest Notify not answered yet
    uint64_t nextSerial = 1;
    uint64_t generation = 0;         // counts changes of server
};

}  // namespace norvane
