/*
 * Turns notifications into asynchronous calls to the desktop's server on the session bus. show,
 * close and probe each pass their work to withBus, which obtains the connection first and hands on
 * null when there is none, so results arrive later through callbacks on the main loop. Those
 * callbacks share one cancellable, which the destructor cancels; a cancelled callback returns
 * without reporting, because the object may be gone by then. User answers take the opposite path:
 * answer receives the key pair that notificationOf put into the notification and forwards it to
 * onAction.
 */
#include "platform/linux/notifications/GtkNotificationServer.h"

#include <memory>

namespace norvane {
namespace {

constexpr const char* serverName = "org.gtk.Notifications";
constexpr const char* serverPath = "/org/gtk/Notifications";
constexpr const char* serverInterface = "org.gtk.Notifications";
constexpr int callTimeoutMs = 25000;

// A null error does not match, so a successful call counts as not cancelled.
bool wasCancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// The result is a floating reference, which the builder it is added to takes over; nobody has to
// unref it.
GVariant* answerTarget(const std::string& key, const std::string& actionKey) {
    return g_variant_new("(ss)", key.c_str(), actionKey.c_str());
}

// The body and the buttons all name the same action, and only the target tells them apart. For key
// "k" with a button "stop", a click on the button delivers ("k", "stop") and a click on the body
// ("k", defaultActionKey).
GVariant* notificationOf(const std::string& key, const DesktopNotification& d) {
    const std::string action = std::string("app.") + GtkNotificationServer::answerAction;
    GVariantBuilder fields;
    g_variant_builder_init(&fields, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&fields, "{sv}", "title", g_variant_new_string(d.summary.c_str()));
    if (!d.body.empty()) g_variant_builder_add(&fields, "{sv}", "body", g_variant_new_string(d.body.c_str()));
    g_variant_builder_add(&fields, "{sv}", "default-action", g_variant_new_string(action.c_str()));
    g_variant_builder_add(&fields, "{sv}", "default-action-target",
                          answerTarget(key, NotificationServer::defaultActionKey));
    if (!d.actions.empty()) {
        GVariantBuilder buttons;
        g_variant_builder_init(&buttons, G_VARIANT_TYPE("aa{sv}"));
        for (const auto& button : d.actions) {
            g_variant_builder_open(&buttons, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&buttons, "{sv}", "label", g_variant_new_string(button.label.c_str()));
            g_variant_builder_add(&buttons, "{sv}", "action", g_variant_new_string(action.c_str()));
            g_variant_builder_add(&buttons, "{sv}", "target", answerTarget(key, button.key));
            g_variant_builder_close(&buttons);
        }
        g_variant_builder_add(&fields, "{sv}", "buttons", g_variant_builder_end(&buttons));
    }
    return g_variant_builder_end(&fields);
}

}  // namespace

GtkNotificationServer::GtkNotificationServer(std::string applicationId)
    : applicationId(std::move(applicationId)), cancellable(adoptRef(g_cancellable_new())) {}

// Calls still in flight finish with G_IO_ERROR_CANCELLED, which their callbacks check before they
// use anything captured from this object.
GtkNotificationServer::~GtkNotificationServer() { g_cancellable_cancel(cancellable.get()); }

// Blocks the caller, up to 2 seconds for the query itself. NameHasOwner reports only a current
// owner and starts no service; a missing bus, an error or a timeout all count as false.
bool GtkNotificationServer::isAvailable() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", serverName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    // The "(b)" format writes a gboolean, which is as wide as an int, so a C++ bool here would be
    // overrun.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

void GtkNotificationServer::withBus(std::function<void(GDBusConnection*)> then) {
    // GIO carries only a plain pointer to the callback, so the function moves to the heap. The
    // callback takes it back into a unique_ptr, which frees it on the cancelled path too.
    auto* pending = new std::function<void(GDBusConnection*)>(std::move(then));
    g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(GDBusConnection*)>> then(static_cast<std::function<void(GDBusConnection*)>*>(data));
        GError* error = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
        const bool cancelled = wasCancelled(error);
        g_clear_error(&error);
        // Any failure other than cancellation still runs the function, with null, so that callers
        // can report it.
        if (!cancelled) (*then)(bus.get());
    }, pending);
}

// Completion gets nullopt on success and an error text otherwise; after cancellation it is not
// called at all.
void GtkNotificationServer::show(const std::string& key, const DesktopNotification& d,
                                 std::function<void(std::optional<std::string>)> completion) {
    // The arguments must outlive this call until the bus arrives, so the floating reference is
    // sunk into an owned one. "@a{sv}" inserts the finished dictionary as it is.
    GVariant* arguments = g_variant_ref_sink(
        g_variant_new("(ss@a{sv})", applicationId.c_str(), key.c_str(), notificationOf(key, d)));
    withBus([this, arguments, completion = std::move(completion)](GDBusConnection* bus) mutable {
        if (!bus) {
            g_variant_unref(arguments);
            return completion(std::string("no session bus"));
        }
        // The reply callback has to be captureless to become a C function pointer, so completion
        // travels as heap data. The call holds its own reference to the arguments, which is why
        // ours can be dropped right after it.
        g_dbus_connection_call(bus, serverName, serverPath, serverInterface, "AddNotification", arguments, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, cancellable.get(),
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   using Done = std::function<void(std::optional<std::string>)>;
                                   std::unique_ptr<Done> done(static_cast<Done*>(data));
                                   GError* error = nullptr;
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   if (reply) g_variant_unref(reply);
                                   if (wasCancelled(error)) return g_clear_error(&error);
                                   std::optional<std::string> failure;
                                   // The message is copied into the string here, before the error
                                   // that owns it is cleared.
                                   if (error) failure = error->message;
                                   g_clear_error(&error);
                                   (*done)(std::move(failure));
                               },
                               new std::function<void(std::optional<std::string>)>(std::move(completion)));
        g_variant_unref(arguments);
    });
}

void GtkNotificationServer::close(const std::string& key) {
    GVariant* arguments = g_variant_ref_sink(g_variant_new("(ss)", applicationId.c_str(), key.c_str()));
    withBus([arguments](GDBusConnection* bus) {
        // Nobody waits for the result: there is no callback, and no cancellable either, so a
        // removal already handed to the bus is not cancelled when this object is destroyed.
        if (bus)
            g_dbus_connection_call(bus, serverName, serverPath, serverInterface, "RemoveNotification", arguments,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        g_variant_unref(arguments);
    });
}

// Asks the same question as isAvailable without blocking. No bus, an error or a timeout gives
// false, while cancellation gives no answer.
void GtkNotificationServer::probe(std::function<void(bool)> completion) {
    withBus([this, completion = std::move(completion)](GDBusConnection* bus) mutable {
        if (!bus) return completion(false);
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", serverName), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NONE, 5000, cancellable.get(),
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   std::unique_ptr<std::function<void(bool)>> done(
                                       static_cast<std::function<void(bool)>*>(data));
                                   GError* error = nullptr;
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   const bool cancelled = wasCancelled(error);
                                   g_clear_error(&error);
                                   gboolean owned = FALSE;
                                   if (reply) {
                                       g_variant_get(reply, "(b)", &owned);
                                       g_variant_unref(reply);
                                   }
                                   if (!cancelled) (*done)(owned);
                               },
                               new std::function<void(bool)>(std::move(completion)));
    });
}

void GtkNotificationServer::answer(const std::string& key, const std::string& actionKey) {
    // The handler may be unset, and calling an empty std::function would throw.
    if (onAction) onAction(key, actionKey);
}

}  // namespace norvane
