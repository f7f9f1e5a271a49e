#include "platform/linux/notifications/FreedesktopNotificationServer.h"

#include <memory>
#include <utility>

namespace norvane {
namespace {

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";
constexpr const char* serverInterface = "org.freedesktop.Notifications";
// How long a server may take to show a notification; the caller never waits.
constexpr int showTimeoutMs = 25000;

bool wasCancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

GVariant* hintsOf(const DesktopNotification& d, const std::string& desktopEntry) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktopEntry.c_str()));
    switch (d.sound) {
        case DesktopNotification::Sound::file:
            g_variant_builder_add(&hints, "{sv}", "sound-file", g_variant_new_string(d.soundFile.c_str()));
            break;
        case DesktopNotification::Sound::standard:
            g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
            break;
        case DesktopNotification::Sound::none:
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
            break;
    }
    return g_variant_builder_end(&hints);
}

GVariant* actionsOf(const DesktopNotification& d) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", NotificationServer::defaultActionKey);
    g_variant_builder_add(&actions, "s", "Open");
    for (const auto& action : d.actions) {
        g_variant_builder_add(&actions, "s", action.key.c_str());
        g_variant_builder_add(&actions, "s", action.label.c_str());
    }
    return g_variant_builder_end(&actions);
}

}  // namespace

// One Notify under way. Owned by its GDBus callback; once the server object is
// gone (cancelled) it touches nothing but itself.
struct FreedesktopNotificationServer::Showing {
    FreedesktopNotificationServer* server;
    std::string key;
    uint64_t serial;
    uint64_t generation;
    std::function<void(std::optional<std::string>)> completion;
};

FreedesktopNotificationServer::FreedesktopNotificationServer(std::string appName, std::string desktopEntry)
    : appName(std::move(appName)), desktopEntry(std::move(desktopEntry)), cancellable(adoptRef(g_cancellable_new())) {}

FreedesktopNotificationServer::~FreedesktopNotificationServer() {
    g_cancellable_cancel(cancellable.get());
    if (nameWatch) g_bus_unwatch_name(nameWatch);
    if (bus && signalSubscription) g_dbus_connection_signal_unsubscribe(bus.get(), signalSubscription);
}

void FreedesktopNotificationServer::withBus(std::function<void(GDBusConnection*)> then) {
    if (bus) return then(bus.get());
    waiting.push_back(std::move(then));
    if (connecting) return;
    connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &error);
        const bool cancelled = wasCancelled(error);
        g_clear_error(&error);
        if (cancelled) {
            if (connection) g_object_unref(connection);
            return;
        }
        static_cast<FreedesktopNotificationServer*>(data)->connected(GObjectPtr<GDBusConnection>(connection));
    }, this);
}

void FreedesktopNotificationServer::connected(GObjectPtr<GDBusConnection> connection) {
    connecting = false;
    bus = std::move(connection);
    if (bus) {
        signalSubscription = g_dbus_connection_signal_subscribe(
            bus.get(), serverName, serverInterface, nullptr, serverPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const char* sender, const char*, const char*, const char* signal, GVariant* parameters,
                gpointer self) { static_cast<FreedesktopNotificationServer*>(self)->signalled(sender, signal, parameters); },
            this, nullptr);
        nameWatch = g_bus_watch_name_on_connection(
            bus.get(), serverName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, const char* newOwner, gpointer self) {
                static_cast<FreedesktopNotificationServer*>(self)->ownerChanged(newOwner);
            },
            +[](GDBusConnection*, const char*, gpointer self) {
                static_cast<FreedesktopNotificationServer*>(self)->ownerChanged(nullptr);
            },
            this, nullptr);
    }
    for (auto& then : std::exchange(waiting, {})) then(bus.get());
}

void FreedesktopNotificationServer::show(const std::string& key, const DesktopNotification& d,
                                         std::function<void(std::optional<std::string>)> completion) {
    const uint64_t serial = nextSerial++;
    inFlight[key] = serial;
    withBus([this, key, serial, d, completion = std::move(completion)](GDBusConnection* connection) mutable {
        if (!connection) {
            inFlight.erase(key);
            return completion(std::string("no session bus"));
        }
        const auto replacing = ids.find(key);
        auto* call = new Showing{this, key, serial, generation, std::move(completion)};
        g_dbus_connection_call(
            connection, serverName, serverPath, serverInterface, "Notify",
            g_variant_new("(susss@as@a{sv}i)", appName.c_str(), replacing == ids.end() ? 0u : replacing->second, "",
                          d.summary.c_str(), d.body.c_str(), actionsOf(d), hintsOf(d, desktopEntry), -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, showTimeoutMs, cancellable.get(),
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Showing> call(static_cast<Showing*>(data));
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (wasCancelled(error)) return g_clear_error(&error);
                if (!reply) {
                    std::string message = error ? error->message : "the notification server did not answer";
                    g_clear_error(&error);
                    auto& inFlight = call->server->inFlight;
                    if (auto it = inFlight.find(call->key); it != inFlight.end() && it->second == call->serial)
                        inFlight.erase(it);
                    return call->completion(std::move(message));
                }
                call->server->shown(*call, reply);
                g_variant_unref(reply);
                call->completion(std::nullopt);
            },
            call);
    });
}

void FreedesktopNotificationServer::shown(Showing& call, GVariant* reply) {
    Id id = 0;
    g_variant_get(reply, "(u)", &id);
    if (call.generation != generation) return;  // given by a server that has gone since
    const auto it = inFlight.find(call.key);
    if (it == inFlight.end() || it->second != call.serial) {
        // Closed, or shown again, while the server was answering: this one is
        // no longer wanted on screen.
        const auto current = ids.find(call.key);
        if (bus && (current == ids.end() || current->second != id))
            g_dbus_connection_call(bus.get(), serverName, serverPath, serverInterface, "CloseNotification",
                                   g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return;
    }
    inFlight.erase(it);
    ids[call.key] = id;
}

void FreedesktopNotificationServer::close(const std::string& key) {
    inFlight.erase(key);
    const auto it = ids.find(key);
    if (it == ids.end() || !bus) return;
    g_dbus_connection_call(bus.get(), serverName, serverPath, serverInterface, "CloseNotification",
                           g_variant_new("(u)", it->second), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
    ids.erase(it);
}

void FreedesktopNotificationServer::probe(std::function<void(bool)> completion) {
    withBus([this, completion = std::move(completion)](GDBusConnection* connection) mutable {
        if (!connection) return completion(false);
        g_dbus_connection_call(connection, serverName, serverPath, serverInterface, "GetServerInformation", nullptr,
                               G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(),
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   std::unique_ptr<std::function<void(bool)>> done(
                                       static_cast<std::function<void(bool)>*>(data));
                                   GError* error = nullptr;
                                   GVariant* info = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   const bool cancelled = wasCancelled(error);
                                   g_clear_error(&error);
                                   if (info) g_variant_unref(info);
                                   if (!cancelled) (*done)(info != nullptr);
                               },
                               new std::function<void(bool)>(std::move(completion)));
    });
}

void FreedesktopNotificationServer::ownerChanged(const char* newOwner) {
    const std::string now = newOwner ? newOwner : "";
    if (now == owner) return;
    const bool hadOne = !owner.empty();
    owner = now;
    if (!hadOne) return;  // the first server seen, or one after none: nothing of ours to forget
    // A different server (or none): its numbers name nothing of ours.
    ++generation;
    inFlight.clear();
    std::vector<std::string> gone;
    for (const auto& [key, id] : ids) gone.push_back(key);
    ids.clear();
    for (const auto& key : gone)
        if (onClosed) onClosed(key, CloseReason::other);
}

void FreedesktopNotificationServer::signalled(const char* sender, const char* signal, GVariant* parameters) {
    // Only the server that gave the numbers speaks for them.
    if (owner.empty() || !sender || owner != sender) return;
    const std::string name = signal;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        Id id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (const auto* key = keyOf(id); key && onAction) onAction(std::string(*key), action ? action : "");
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        Id id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        const auto* found = keyOf(id);
        if (!found) return;
        const std::string key = *found;
        ids.erase(key);
        const auto why = reason >= 1 && reason <= 3 ? static_cast<CloseReason>(reason) : CloseReason::other;
        if (onClosed) onClosed(key, why);
    }
}

const std::string* FreedesktopNotificationServer::keyOf(Id id) const {
    for (const auto& [key, shownAs] : ids)
        if (shownAs == id) return &key;
    return nullptr;
}

}  // namespace norvane
