#include "platform/linux/LibnotifyServer.h"

#include <libnotify/notify.h>

namespace norvane {
namespace {

NotificationServer::Id idOf(NotifyNotification* notification) {
    gint id = 0;
    g_object_get(notification, "id", &id, nullptr);
    return static_cast<NotificationServer::Id>(id);
}

}  // namespace

LibnotifyServer::LibnotifyServer(std::string appName, std::string desktopEntry) : desktopEntry(std::move(desktopEntry)) {
    if (!notify_is_initted()) notify_init(appName.c_str());
}

LibnotifyServer::~LibnotifyServer() {
    for (auto& [id, notification] : shown) g_signal_handlers_disconnect_by_data(notification.get(), this);
    shown.clear();
}

std::variant<NotificationServer::Id, std::string> LibnotifyServer::show(const DesktopNotification& d,
                                                                        std::optional<Id> replacing) {
    GObjectPtr<NotifyNotification> notification;
    if (replacing) {
        if (auto it = shown.find(*replacing); it != shown.end()) {
            notification = std::move(it->second);
            shown.erase(it);
            g_signal_handlers_disconnect_by_data(notification.get(), this);
            notify_notification_update(notification.get(), d.summary.c_str(), d.body.c_str(), nullptr);
            notify_notification_clear_actions(notification.get());
            notify_notification_clear_hints(notification.get());
        }
    }
    if (!notification) {
        notification = adoptRef(notify_notification_new(d.summary.c_str(), d.body.c_str(), nullptr));
        // One shown by an earlier run is replaced by its server id.
        if (replacing) g_object_set(notification.get(), "id", static_cast<gint>(*replacing), nullptr);
    }
    NotifyNotification* n = notification.get();
    notify_notification_add_action(n, defaultActionKey, "Open", NOTIFY_ACTION_CALLBACK(&LibnotifyServer::actionInvoked),
                                   this, nullptr);
    for (const auto& action : d.actions)
        notify_notification_add_action(n, action.key.c_str(), action.label.c_str(),
                                       NOTIFY_ACTION_CALLBACK(&LibnotifyServer::actionInvoked), this, nullptr);
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(desktopEntry.c_str()));
    switch (d.sound) {
        case DesktopNotification::Sound::file:
            notify_notification_set_hint(n, "sound-file", g_variant_new_string(d.soundFile.c_str()));
            break;
        case DesktopNotification::Sound::standard:
            notify_notification_set_hint(n, "sound-name", g_variant_new_string("message-new-instant"));
            break;
        case DesktopNotification::Sound::none:
            notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
            break;
    }
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
        std::string message = error ? error->message : "the notification server did not answer";
        g_clear_error(&error);
        return message;
    }
    g_signal_connect(n, "closed", G_CALLBACK(&LibnotifyServer::closed), this);
    const Id id = idOf(n);
    shown[id] = std::move(notification);
    return id;
}

void LibnotifyServer::close(Id id) {
    if (auto it = shown.find(id); it != shown.end()) {
        auto notification = std::move(it->second);
        shown.erase(it);
        g_signal_handlers_disconnect_by_data(notification.get(), this);
        notify_notification_close(notification.get(), nullptr);
        return;
    }
    // Shown by an earlier run: close it by its server id.
    auto stale = adoptRef(notify_notification_new("", nullptr, nullptr));
    g_object_set(stale.get(), "id", static_cast<gint>(id), nullptr);
    notify_notification_close(stale.get(), nullptr);
}

void LibnotifyServer::probe(std::function<void(bool)> completion) {
    auto* pending = new std::function<void(bool)>(std::move(completion));
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, +[](GObject*, GAsyncResult* result, gpointer data) {
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) {
            auto* done = static_cast<std::function<void(bool)>*>(data);
            (*done)(false);
            delete done;
            return;
        }
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                               G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                               +[](GObject* source, GAsyncResult* reply, gpointer data) {
                                   auto* done = static_cast<std::function<void(bool)>*>(data);
                                   GError* error = nullptr;
                                   GVariant* info = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, &error);
                                   g_clear_error(&error);
                                   if (info) g_variant_unref(info);
                                   (*done)(info != nullptr);
                                   delete done;
                               },
                               data);
        g_object_unref(bus);
    }, pending);
}

void LibnotifyServer::actionInvoked(NotifyNotification* notification, char* action, gpointer self) {
    auto* server = static_cast<LibnotifyServer*>(self);
    if (server->onAction) server->onAction(idOf(notification), action ? action : "");
}

void LibnotifyServer::closed(NotifyNotification* notification, gpointer self) {
    auto* server = static_cast<LibnotifyServer*>(self);
    const Id id = idOf(notification);
    const int reason = notify_notification_get_closed_reason(notification);
    // Keep the object alive until this handler returns.
    GObjectPtr<NotifyNotification> keep;
    if (auto it = server->shown.find(id); it != server->shown.end()) {
        keep = std::move(it->second);
        server->shown.erase(it);
    }
    const auto why = reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason) : CloseReason::other;
    if (server->onClosed) server->onClosed(id, why);
    if (keep) g_signal_handlers_disconnect_by_data(keep.get(), server);
}

}  // namespace norvane
