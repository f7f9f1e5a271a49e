// The session timer's status item for real: a StatusNotifierItem exported by
// libayatana-appindicator on a private session bus, read back over D-Bus as a
// panel reads it (label, status, dbusmenu layout) and clicked through dbusmenu.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/bridge/Bridge.h"
#include "app/timer/MenuBarTimer.h"
#include "platform/linux/shell/AyatanaStatusBar.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "tests/e2e/notifications/SessionBus.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/PageEvents.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {
using e2e::call;
using e2e::spinUntil;
using e2e::VariantPtr;

// The library exports the item at this prefix plus the indicator's id, so a test can address it
// even when no watcher has been told of it.
const std::string itemPath = std::string("/org/ayatana/NotificationItem/") + AyatanaStatusBar::indicatorId;

// A stand-in for the panel's StatusNotifierWatcher: takes the well-known name
// on a connection of its own and records the items that register.
class WatcherStub {
public:
    // The object is registered before the name is requested: whoever sees the name appear can call
    // it at once. Its methods are answered from the main context, so the loop must turn for an
    // item to get its reply.
    WatcherStub() {
        GError* error = nullptr;
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        connection.reset(g_dbus_connection_new_for_address_sync(
            address.get(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        g_clear_error(&error);
        static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
            <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
            <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
            <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
            <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
            <property name="ProtocolVersion" type="i" access="read"/>
            <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
            <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
            <signal name="StatusNotifierHostRegistered"/></interface></node>)";
        info = g_dbus_node_info_new_for_xml(xml, nullptr);
        // No setter, as the interface declares its properties read-only.
        static const GDBusInterfaceVTable vtable{&WatcherStub::method, &WatcherStub::property, nullptr, {}};
        registration = g_dbus_connection_register_object(connection.get(), "/StatusNotifierWatcher", info->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
        VariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "RequestName",
                                                     g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
        guint result = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &result);
        // Stays false for every other answer and for a failed call, so a test can tell that a
        // different watcher holds the name.
        owned = result == 1;  // primary owner
    }
    // Waits until the bus has let go of the name: the test without a watcher begins by asserting
    // that nobody owns it.
    ~WatcherStub() {
        g_dbus_connection_unregister_object(connection.get(), registration);
        g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
        g_dbus_node_info_unref(info);
        spinUntil([] { return !e2e::nameHasOwner("org.kde.StatusNotifierWatcher"); }, 5);
    }

    // `sender` is the unique name that the bus stamps on the message, `service` the text the item
    // passed. The tests address the item by the first.
    struct Registration {
        std::string sender;
        std::string service;
    };
    std::vector<Registration> items;
    bool owned = false;

private:
    static void method(GDBusConnection*, const char* sender, const char*, const char*, const char* name,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<WatcherStub*>(data);
        if (g_strcmp0(name, "RegisterStatusNotifierItem") == 0) {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            self->items.push_back({sender, service});
        }
        // Both methods have an empty reply. It is sent for a host's registration too, which is not
        // recorded, so that the caller does not wait for a timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                              gpointer data) {
        auto* self = static_cast<WatcherStub*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        // GDBus lets through just the readable properties declared in the XML, so what is left
        // after the two checks is the list of registered items.
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& item : self->items) g_variant_builder_add(&list, "s", item.service.c_str());
        return g_variant_builder_end(&list);
    }

    GObjectPtr<GDBusConnection> connection;
    GDBusNodeInfo* info = nullptr;
    guint registration = 0;
};

// What a panel reads from the exported item.
std::optional<std::string> itemProperty(const std::string& owner, const char* name) {
    auto reply = call(e2e::sessionBus(), owner, itemPath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return std::nullopt;
    VariantPtr inner;
    {
        GVariant* value = nullptr;
        // Unboxing yields a new reference, which `inner` takes over.
        g_variant_get(reply.get(), "(v)", &value);
        inner.reset(value);
    }
    // Object paths are accepted beside strings because "Menu" is one.
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(inner.get(), nullptr);
    return std::nullopt;
}

// The id is the menu's own and is what a click has to send back; the position in the list means
// nothing to the exporter.
struct MenuEntry {
    int id = 0;
    std::string text;  // the label, or "-" for a separator
};

// The top level of the item's dbusmenu, as GetLayout gives it to a panel.
std::vector<MenuEntry> menuEntries(const std::string& owner, const std::string& menuPath) {
    std::vector<MenuEntry> entries;
    // Parent 0 is the root, depth 1 stops at its direct children, and the empty list of names asks
    // for all properties. A failed call gives an empty list, just like an empty menu.
    auto reply = call(e2e::sessionBus(), owner, menuPath, "com.canonical.dbusmenu", "GetLayout",
                      g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return entries;
    // The reply is (revision, layout) and a layout is (id, properties, children), hence child 1
    // and then child 2. Every entry in the children is boxed in a variant of its own.
    VariantPtr layout(g_variant_get_child_value(reply.get(), 1));
    VariantPtr children(g_variant_get_child_value(layout.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        VariantPtr boxed(g_variant_get_child_value(children.get(), i));
        VariantPtr child(g_variant_get_variant(boxed.get()));
        MenuEntry entry;
        VariantPtr properties(g_variant_get_child_value(child.get(), 1));
        g_variant_get_child(child.get(), 0, "i", &entry.id);
        const char* text = nullptr;
        if (g_variant_lookup(properties.get(), "type", "&s", &text) && g_strcmp0(text, "separator") == 0) entry.text = "-";
        else if (g_variant_lookup(properties.get(), "label", "&s", &text)) entry.text = text;
        // dbusmenu leaves out properties that have their default value, so a missing "visible"
        // means shown. Hidden entries are skipped, as a panel would not draw them.
        gboolean visible = TRUE;
        if (g_variant_lookup(properties.get(), "visible", "b", &visible) && !visible) continue;
        entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
}

// The members are declared in the order they need each other: the status bar takes the log, the
// bridge the loop and the log. googletest builds a new fixture for each test, so log, events and
// counter start empty.
class StatusItemE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.setWebView(view);
        timer = std::make_shared<MenuBarTimer>(bridge, [this] { ++windowShown; }, loop, clock, statusBar);
        bridge.registerPlugin(timer);
    }

    // Plays the page's part: an object starts or changes the session, null ends it. The answer is
    // dropped, since the tests look at what the item shows.
    void sync(Json session) {
        timer->handle("sync", {{"session", std::move(session)}}, Completion([](Completion::Answer) {}));
    }
    double nowMs() const { return millisecondsSince1970(clock.now()); }
    // The indicator library uses the process's shared session connection, so its item is found
    // under this name.
    static std::string ownUniqueName() { return g_dbus_connection_get_unique_name(e2e::sessionBus()); }

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    AyatanaStatusBar statusBar{log};
    Bridge bridge{loop, log};
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    int windowShown = 0;
    std::shared_ptr<MenuBarTimer> timer;
};

TEST_F(StatusItemE2ETest, PanelReadsTheTickingLabelAndMenuAndClicksReachThePlugin) {
    // There before the first sync, so the new indicator finds a watcher to register with.
    WatcherStub watcher;
    ASSERT_TRUE(watcher.owned);
    // 75 minutes are 4,500,000 ms, shown as 1:15:00. The check below leaves the seconds open, as
    // some may pass before the label is read.
    sync({{"runId", "r1"}, {"habitName", "Write"}, {"startedAt", nowMs() - 75 * 60 * 1000}});
    ASSERT_TRUE(spinUntil([&] { return !watcher.items.empty(); })) << "the item registers with the watcher";
    const std::string owner = watcher.items[0].sender;
    EXPECT_EQ(owner, ownUniqueName());
    EXPECT_TRUE(log.lines.empty()) << "a watcher is there: nothing to log";

    EXPECT_EQ(itemProperty(owner, "Status"), "Active");
    EXPECT_EQ(itemProperty(owner, "IconName"), "alarm-symbolic");
    const auto first = itemProperty(owner, "XAyatanaLabel");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with(" Write  1:15:")) << *first;
    ASSERT_TRUE(spinUntil([&] { return itemProperty(owner, "XAyatanaLabel") != first; }, 5)) << "ticks every second";

    const auto menuPath = itemProperty(owner, "Menu");
    ASSERT_TRUE(menuPath);
    auto menu = menuEntries(owner, *menuPath);
    ASSERT_EQ(texts(menu), (std::vector<std::string>{"Pause", "-", "Open Norvane"}));

    // Clicks as a panel sends them.
    for (const int id : {menu[0].id, menu[2].id})
        call(e2e::sessionBus(), owner, *menuPath, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    // Pause was clicked first, so waiting for the effect of the second click covers both, and the
    // page's event can be counted without a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return windowShown == 1; })) << "Open Norvane shows the window";
    ASSERT_EQ(pageEvents(*view).size(), 1u);
    EXPECT_EQ(pageEvents(*view)[0].eventName, "command");
    // The event just tells the page that something is waiting; the command itself is fetched with
    // takeCommands. Its answer must come before handle returns, as nothing turns the loop in
    // between.
    std::optional<Json> commands;
    timer->handle("takeCommands", {}, Completion([&](Completion::Answer a) { commands = std::get<Json>(a); }));
    ASSERT_TRUE(commands);
    EXPECT_EQ((*commands)["commands"][0]["kind"], "pause");

    // The page syncs the paused session: the menu offers Continue.
    sync({{"runId", "r1"}, {"startedAt", nowMs() - 60'000}, {"pausedAt", nowMs() - 1000}});
    ASSERT_TRUE(spinUntil([&] { return texts(menuEntries(owner, *menuPath)).front() == "Continue"; }, 5));
    // 60,000 ms since the start less 1,000 ms since the pause leaves 59 seconds. A paused label
    // stands still, so here the whole text can be compared. Without a habitName the label says
    // Focus.
    EXPECT_EQ(itemProperty(owner, "XAyatanaLabel"), " Focus  0:59");

    sync(nullptr);
    // A read that fails also differs from "Active", so an item that is gone altogether ends the
    // wait as well.
    EXPECT_TRUE(spinUntil([&] { return itemProperty(owner, "Status") != "Active"; }, 5))
        << "the item leaves the panel with the session";
}

TEST_F(StatusItemE2ETest, WithoutAWatcherItIsLoggedOnceAndTheTimerKeepsRunning) {
    ASSERT_FALSE(e2e::nameHasOwner("org.kde.StatusNotifierWatcher"));
    // Start, end and start again with no turn of the loop between them: no answer from the bus can
    // be dispatched yet, which is why the log must still be empty afterwards.
    sync({{"runId", "r1"}, {"startedAt", nowMs() - 5000}});
    sync(nullptr);
    sync({{"runId", "r2"}, {"startedAt", nowMs() - 5000}, {"endsAt", nowMs() + 60'000}});
    EXPECT_TRUE(log.lines.empty()) << "the first item does not wait for the bus to say whether a panel is there";
    ASSERT_TRUE(spinUntil([&] { return !log.lines.empty(); }, 5));
    // One line although the item was shown twice.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, LogLevel::error);

    // The item is still exported and kept up to date, for a panel that comes later.
    const std::string owner = ownUniqueName();
    std::optional<std::string> first;
    // The indicator exports itself once it has its bus connection, a turn or two later.
    ASSERT_TRUE(spinUntil([&] { return (first = itemProperty(owner, "XAyatanaLabel")).has_value(); }, 5));
    // endsAt lies 60 seconds ahead, so the label counts down: 1:00 at first, then 0:59 and on. The
    // 5 seconds already elapsed would read 0:05, which does not begin with 0:5, so a label
    // counting up would fail here.
    EXPECT_TRUE(first->starts_with(" Focus  0:5") || *first == " Focus  1:00") << *first;
    // A second, different reading shows that the timer ticks on after the error was logged.
    EXPECT_TRUE(spinUntil([&] { return itemProperty(owner, "XAyatanaLabel") != first; }, 5));
    // Pausing without the menu reaches the page all the same, and the event is there as soon as
    // the call returns.
    timer->togglePause();
    EXPECT_EQ(pageEvents(*view).size(), 1u);
}

}  // namespace
}  // namespace norvane
