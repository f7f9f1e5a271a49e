/*
 * Keeps a D-Bus link to the one process accepted as GNOME Shell, sending calls out and passing
 * signals in. The constructor looks up who owns the Shell's name, subscribes to that owner's
 * signals and then watches the name, after which ownerChanged() keeps `owner` current. Calls,
 * property reads, the subscription and signal delivery all depend on that one string. While it is
 * empty there is no Shell: nothing is sent to it and no signal reaches a listener.
 */
#include "platform/linux/desktop/gnome/GnomeShellBus.h"

#include <algorithm>

namespace norvane {

std::shared_ptr<GnomeShellBus> GnomeShellBus::connect() {
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) return nullptr;
    return std::make_shared<GnomeShellBus>(GObjectPtr<GDBusConnection>(connection));
}

GnomeShellBus::GnomeShellBus(GObjectPtr<GDBusConnection> connection, CompositorPrograms shell)
    : bus(std::move(connection)), shellPrograms(std::move(shell)) {
    // The owner now, synchronously, so the first calls already have it.
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", shellName),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds,
                                                  nullptr, nullptr);
    if (reply) {
        const char* name = nullptr;
        // The & borrows the string from the reply, so `owner` must take its copy before the reply
        // is released.
        g_variant_get(reply, "(&s)", &name);
        if (isShell(name)) owner = name;
        g_variant_unref(reply);
    }
    subscribe();
    // The watch also reports the owner it finds at the start. When that is the one looked up
    // above, ownerChanged() sees no difference and tells nobody.
    watch = g_bus_watch_name_on_connection(
        bus.get(), shellName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* newOwner, gpointer self) {
            static_cast<GnomeShellBus*>(self)->ownerChanged(newOwner);
        },
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<GnomeShellBus*>(self)->ownerChanged(""); },
        this, nullptr);
}

// Both registrations hold a plain pointer to this object, so they must end before it does.
GnomeShellBus::~GnomeShellBus() {
    g_bus_unwatch_name(watch);
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
}

// Moves the signal rule to the present owner. The old rule goes first, so at most one is held, and
// 0 means none.
void GnomeShellBus::subscribe() {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = 0;
    if (owner.empty()) return;
    // The bus delivers only the owner's signals to this rule; the sender is
    // checked again as each arrives, since the rule may outlive the owner.
    subscription = g_dbus_connection_signal_subscribe(
        bus.get(), owner.c_str(), interfaceName, nullptr, objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
            gpointer self) { static_cast<GnomeShellBus*>(self)->deliver(sender ? sender : "", signal, parameters); },
        this, nullptr);
}

bool GnomeShellBus::isShell(const std::string& uniqueName) const {
    // The unique name, not the well-known one: it cannot pass to another
    // process between this question and the calls that follow.
    return !uniqueName.empty() && ownedByCompositor(bus.get(), uniqueName, shellPrograms);
}

// Takes a new owner, or an empty string when the name was lost. A program that isShell() refuses
// also becomes the empty string, so listeners hear of it only if a Shell was followed before. A
// restart seen as ":1.20", nobody, ":1.57" gives two notices, the first with shellOwner() empty.
void GnomeShellBus::ownerChanged(const char* newOwner) {
    const std::string accepted = isShell(newOwner) ? newOwner : "";
    if (owner == accepted) return;
    owner = accepted;
    // Comes after `owner` is set, because the rule is built from it, and before the listeners run,
    // so that they find the new state complete.
    subscribe();
    const auto copy = listeners;  // a listener may stop listening
    for (const auto& listener : copy)
        if (listener.onOwnerChange) listener.onOwnerChange();
}

void GnomeShellBus::deliver(const std::string& sender, const std::string& signal, GVariant* parameters) {
    if (owner.empty() || sender != owner) return;
    const auto copy = listeners;
    for (const auto& listener : copy)
        if (listener.onSignal) listener.onSignal(signal, parameters);
}

// Blocks the caller for up to callTimeoutMilliseconds. A floating `parameters` is consumed on both
// paths: GDBus takes it when the call is made, and without an owner the sink and unref pair frees
// it. A null `parameters` stands for a method without arguments.
GVariantPtr GnomeShellBus::call(const char* method, GVariant* parameters, const char* replyType) const {
    if (owner.empty()) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    return GVariantPtr(g_dbus_connection_call_sync(bus.get(), owner.c_str(), objectPath, interfaceName, method,
                                                   parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                   callTimeoutMilliseconds, nullptr, nullptr));
}

void GnomeShellBus::send(const char* method, GVariant* parameters) const {
    if (owner.empty()) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    // With no callback there is nobody to tell about a failure, so a caller cannot learn from here
    // whether the method ran.
    g_dbus_connection_call(bus.get(), owner.c_str(), objectPath, interfaceName, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr, nullptr, nullptr);
}

namespace {

// Reads one property with a blocking Get. The reply is a tuple holding a variant that holds the
// value, hence the two steps of unpacking. The type of the value is left for the caller to check.
GVariantPtr property(GDBusConnection* bus, const std::string& owner, const char* path, const char* interface,
                     const char* name) {
    if (owner.empty()) return nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(bus, owner.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, GnomeShellBus::callTimeoutMilliseconds,
                                                  nullptr, nullptr));
    if (!reply) return nullptr;
    GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    return GVariantPtr(g_variant_get_variant(boxed.get()));
}

}  // namespace

std::string GnomeShellBus::shellVersion() const {
    const auto value = property(bus.get(), owner, "/org/gnome/Shell", "org.gnome.Shell", "ShellVersion");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return "";
    return g_variant_get_string(value.get(), nullptr);
}

// False as well when the property has another type or there is no Shell. With a minimum of 3, an
// extension that reports 2 is refused, and one that reports 3 or 4 is accepted.
bool GnomeShellBus::extensionAnswers(unsigned minimumVersion) const {
    const auto value = property(bus.get(), owner, objectPath, interfaceName, "Version");
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) &&
           g_variant_get_uint32(value.get()) >= minimumVersion;
}

// Tokens count up from 1, so a caller can keep 0 for not listening. Either function may be empty,
// since both are tested before they are called.
unsigned GnomeShellBus::listen(SignalListener onSignal, OwnerListener onOwnerChange) {
    const unsigned token = nextToken++;
    listeners.push_back({token, std::move(onSignal), std::move(onOwnerChange)});
    return token;
}

void GnomeShellBus::stopListening(unsigned token) {
    std::erase_if(listeners, [&](const Listener& l) { return l.token == token; });
}

}  // namespace norvane
