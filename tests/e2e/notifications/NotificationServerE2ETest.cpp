// The freedesktop notification server back end against a notification daemon
// of the test's own on the private session bus: one that answers only when
// the test says so (a hanging server), and one that takes over the name and
// hands out the same numbers again (a restarted server).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/notifications/FreedesktopNotificationServer.h"
#include "tests/e2e/notifications/SessionBus.h"

namespace norvane {
namespace {
using e2e::spinUntil;

// Owns org.freedesktop.Notifications on a connection of its own; keeps every
// Notify unanswered until answer(), and records CloseNotification calls.
class ScriptedDaemon {
public:
    // Opens a connection of its own by address instead of taking the one g_bus_get_sync shares
    // across the process, so that leave() can close it and make the bus see this daemon disappear
    // without cutting anyone else off.
    ScriptedDaemon() {
        GError* error = nullptr;
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        connection = adoptRef(g_dbus_connection_new_for_address_sync(
            address.get(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        g_clear_error(&error);
        static const char* xml =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "</interface></node>";
        info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{
            +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
                auto* daemon = static_cast<ScriptedDaemon*>(self);
                // A Notify is only recorded and parked here. Returning without a reply keeps the
                // caller's call pending until answer(), which is how the tests get a server that
                // takes its time.
                if (std::string(method) == "Notify") {
                    const char* summary = nullptr;
                    guint32 replaces = 0;
                    // By position, argument 0 is the application name, 1 the number to replace, 2
                    // the icon and 3 the summary. The summary is borrowed from the parameters, so
                    // it is copied into a std::string before the handler returns.
                    g_variant_get_child(parameters, 1, "u", &replaces);
                    g_variant_get_child(parameters, 3, "&s", &summary);
                    daemon->notified.push_back({summary, replaces});
                    // The handler owns this reference: answer() gives it up by replying, leave()
                    // by unreferencing it.
                    daemon->unanswered.push_back(invocation);
                    return;
                }
                // The XML declares just two methods, so whatever is not Notify is
                // CloseNotification.
                guint32 id = 0;
                g_variant_get(parameters, "(u)", &id);
                daemon->closed.push_back(id);
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        // The object is registered before the name is requested, so whoever sees the name appear
        // finds the object there. The raw this pointer goes along as user data, so the
        // registration must be removed before the daemon dies, which leave() does.
        registration = g_dbus_connection_register_object(connection.get(), "/org/freedesktop/Notifications",
                                                         info->interfaces[0], &vtable, this, nullptr, nullptr);
        auto reply = e2e::call(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u));
        guint32 outcome = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &outcome);
        // With flags 0 a name that is already taken puts the request in the bus's queue and the
        // reply is 2, not 1. owns then stays false and the test stops at its ASSERT.
        owns = outcome == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    }
    ~ScriptedDaemon() { leave(); }

    // Answers the oldest Notify with the daemon's number for it.
    void answer(uint32_t id) {
        // Needs a parked call, so tests first wait until unanswered is filled. Replying consumes
        // the invocation's reference, hence it is erased afterwards and not unreferenced.
        g_dbus_method_invocation_return_value(unanswered.front(), g_variant_new("(u)", id));
        unanswered.erase(unanswered.begin());
    }
    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection.get(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        // Flushed so that the signal has gone out before the test's next step, which may be
        // leave().
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    }
    // Gone from the bus, as a daemon that exits.
    void leave() {
        // The destructor calls this again after an explicit leave(); the reset connection makes
        // the second call do nothing, so info is not released twice.
        if (!connection) return;
        // Dropped without a reply, as when a daemon exits in the middle of a call.
        for (auto* invocation : unanswered) g_object_unref(invocation);
        unanswered.clear();
        g_dbus_connection_unregister_object(connection.get(), registration);
        // Closing the connection is what makes the bus release the name; no explicit ReleaseName
        // is needed.
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        connection.reset();
        g_dbus_node_info_unref(info);
    }

    struct Notified {
        std::string summary;
        uint32_t replaces;
    };
    bool owns = false;
    std::vector<Notified> notified;
    std::vector<GDBusMethodInvocation*> unanswered;
    std::vector<uint32_t> closed;

private:
    GObjectPtr<GDBusConnection> connection;
    GDBusNodeInfo* info = nullptr;
    guint registration = 0;
};

// What the server reported, in order of arrival, under the application's own keys ("7") and not
// the daemon's numbers (42).
struct Heard {
    std::vector<std::pair<std::string, std::string>> actions;
    std::vector<std::pair<std::string, NotificationServer::CloseReason>> closes;
};

// Both daemons hand out 42: the first for key "7", the second for key "8". A number kept past the
// first daemon's end would therefore hit the wrong notification.
TEST(NotificationServerE2ETest, ShowingNeverWaitsForTheServerAndItsNumbersDieWithIt) {
    FreedesktopNotificationServer server("Norvane", "com.wrenfield.app");
    Heard heard;
    server.onAction = [&](const std::string& key, const std::string& action) { heard.actions.emplace_back(key, action); };
    server.onClosed = [&](const std::string& key, NotificationServer::CloseReason why) { heard.closes.emplace_back(key, why); };

    auto first = std::make_unique<ScriptedDaemon>();
    ASSERT_TRUE(first->owns);
    // The outer optional tells whether the callback has run, the inner one carries the error text.
    // Success is an outer value holding an empty inner one.
    std::optional<std::optional<std::string>> result;
    server.show("7", {"Focus done", "", {}, DesktopNotification::Sound::standard, {}},
                [&](std::optional<std::string> error) { result = error; });
    // A blocking show would still be waiting for the daemon here, which only
    // answers from this very main loop.
    EXPECT_FALSE(result) << "show returned before the server answered";
    ASSERT_TRUE(spinUntil([&] { return first->unanswered.size() == 1; }));
    EXPECT_FALSE(result) << "the loop keeps turning while the server takes its time";
    first->answer(42);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value()) << **result;

    // The daemon knows the notification as 42 only; the server has to turn that back into key "7".
    first->emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
    ASSERT_TRUE(spinUntil([&] { return !heard.actions.empty(); }));
    EXPECT_EQ(heard.actions[0], (std::pair<std::string, std::string>{"7", "default"}));

    // The server restarts and gives the same number to a notification of
    // another application: nothing of ours may answer to it or close it.
    first->leave();
    // No NotificationClosed was emitted. The daemon's departure alone must report "7" as closed,
    // with the reason other.
    ASSERT_TRUE(spinUntil([&] { return !heard.closes.empty(); }));
    EXPECT_EQ(heard.closes[0], (std::pair<std::string, NotificationServer::CloseReason>{"7", NotificationServer::CloseReason::other}));
    ScriptedDaemon second;
    ASSERT_TRUE(second.owns);
    // Sent while nothing has been shown through the second daemon, so no key may belong to 42 yet.
    second.emit("ActionInvoked", g_variant_new("(us)", 42u, "default"));
    server.close("7");
    server.show("8", {"Again", "", {}, DesktopNotification::Sound::none, {}}, [](std::optional<std::string>) {});
    // Waiting for this Notify turns the main loop, so the stray signal and a wrongly sent close
    // get their chance to arrive before the checks below.
    ASSERT_TRUE(spinUntil([&] { return second.unanswered.size() == 1; }));
    EXPECT_EQ(second.notified[0].replaces, 0u) << "nothing is replaced by an old number";
    EXPECT_TRUE(second.closed.empty()) << "closing the old one touches nothing of the new server";
    EXPECT_EQ(heard.actions.size(), 1u) << "an answer to another application's 42 is not ours";
    // From here 42 does belong to us again, now as "8". Reason 2 in the signal is the
    // specification's code for a dismissal by the user.
    second.answer(42);
    second.emit("NotificationClosed", g_variant_new("(uu)", 42u, 2u));
    ASSERT_TRUE(spinUntil([&] { return heard.closes.size() == 2; }));
    EXPECT_EQ(heard.closes[1], (std::pair<std::string, NotificationServer::CloseReason>{"8", NotificationServer::CloseReason::dismissed}));
}

// The close falls between Notify and its reply, when there is no number to close by. It has to be
// remembered until the daemon answers 5, and only then sent as CloseNotification(5).
TEST(NotificationServerE2ETest, ClosedWhileTheServerWasAnsweringTakesItDown) {
    FreedesktopNotificationServer server("Norvane", "com.wrenfield.app");
    ScriptedDaemon daemon;
    ASSERT_TRUE(daemon.owns);
    bool answered = false;
    server.show("9", {"Soon gone", "", {}, DesktopNotification::Sound::none, {}}, [&](auto) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return daemon.unanswered.size() == 1; }));
    server.close("9");
    daemon.answer(5);
    ASSERT_TRUE(spinUntil([&] { return daemon.closed == std::vector<uint32_t>{5}; }));
    // The show callback still runs for a notification withdrawn in the meantime.
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace norvane
