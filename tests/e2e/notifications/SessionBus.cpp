/*
 * Waits, bus calls and process control for tests whose own process serves D-Bus objects while they
 * run. spinUntil is the base: call, the start and stop of dunst, and the tests' own waits turn the
 * main context through it, so sources and replies are dispatched while a test waits. Calls that
 * the bus daemon answers itself are made synchronously, as they need no turn of this loop. The
 * monitor works apart from that: GDBus hands it messages on a worker thread, so what it records is
 * shared under a mutex, and it has a connection of its own.
 */
#include "tests/e2e/notifications/SessionBus.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>

namespace norvane::e2e {

// The condition is tested before the first turn of the loop, so one that already holds costs no
// waiting. It runs at least twice and may itself spin, as one that makes a call() does, so it has
// to bear being repeated and nested.
bool spinUntil(const std::function<bool()>& done, double seconds) {
    bool expired = false;
    // One shot: 0.2 seconds becomes a 200 ms timer that sets the flag and removes itself.
    const guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    // Some conditions change outside this process (dunst, the clock) and wake
    // nothing here: look again every 20 ms.
    const guint poll = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // Both sources must be gone before returning: the guard points at a local variable and would
    // write to a dead stack frame. One that has fired is already removed, and removing it again
    // would make GLib complain, hence the check on the next line.
    g_source_remove(poll);
    if (!expired) g_source_remove(guard);
    // Asked once more, so a condition that came true in the last turn before the deadline still
    // counts as met.
    return done();
}

GDBusConnection* sessionBus() {
    // Opened on first use and kept for the life of the process. If the initialiser throws, the
    // static stays unset and the next caller tries again.
    static GDBusConnection* bus = [] {
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection) {
            // Copied before the error is cleared, which frees the text.
            const std::string message = error ? error->message : "unknown";
            g_clear_error(&error);
            throw std::runtime_error("no session bus: " + message);
        }
        return connection;
    }();
    return bus;
}

VariantPtr call(GDBusConnection* bus, const std::string& destination, const std::string& path,
                const std::string& interface, const std::string& method, GVariant* arguments, std::string* error) {
    // Lives on the heap because the callback gets it as a bare pointer and runs from the main
    // loop, in a later turn than the one that sent the call.
    struct Answer {
        bool done = false;
        VariantPtr value;
        std::string error;
    };
    auto* answer = new Answer;
    // A floating `arguments` is consumed here, so callers pass a fresh g_variant_new and do not
    // release it. No reply type is given: a reply of an unexpected shape is not turned into an
    // error, and the caller has to know what it unpacks.
    g_dbus_connection_call(bus, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           +[](GObject* source, GAsyncResult* result, gpointer data) {
                               auto* a = static_cast<Answer*>(data);
                               GError* failure = nullptr;
                               a->value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure));
                               if (failure) a->error = failure->message;
                               g_clear_error(&failure);
                               a->done = true;
                           },
                           answer);
    // The call always completes (its own 5 s timeout), so the answer is never
    // written after it is freed.
    spinUntil([answer] { return answer->done; }, 30);
    // Moved out before the answer is deleted. `error` is overwritten on success too, with an empty
    // string.
    VariantPtr value = std::move(answer->value);
    if (error) *error = answer->error;
    delete answer;
    return value;
}

// Blocking is fine here, since the bus daemon answers and not an object of this process. A failed
// call reads as "no owner", so a wait for a name to vanish also ends when the bus cannot be asked.
bool nameHasOwner(const std::string& name) {
    GError* error = nullptr;
    VariantPtr reply(g_dbus_connection_call_sync(sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                 G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    g_clear_error(&error);
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

Dunst::Dunst(const std::filesystem::path& folder, const std::string& contextChoice) {
    const auto config = folder / "dunstrc";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before dunst starts and reads it. grep stands in for a menu program: it gets the entries on
    // its input and prints the first that matches.
    std::ofstream(config) << "[global]\n"
                          << "    dmenu = /bin/grep -m1 " << contextChoice << "\n"
                          << "[urgency_low]\n    timeout = 0\n"
                          << "[urgency_normal]\n    timeout = 0\n"
                          << "[urgency_critical]\n    timeout = 0\n";
    const std::string configPath = config.string();
    const char* argv[] = {"dunst", "-config", configPath.c_str(), nullptr};
    GError* error = nullptr;
    GPid child = 0;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would deal with the child's exit itself, and the
    // waitpid in stop() would have no child to wait for.
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL);
    // A dunst that cannot be started does not throw: pid stays -1 and running() says false, which
    // is for the test to check.
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, flags, nullptr, nullptr, &child, &error)) {
        g_clear_error(&error);
        return;
    }
    pid = child;
    // Started is not enough, as a notification sent before the name is taken would find no server.
    // After 10 seconds without an owner the process is stopped, which leaves running() false.
    if (!spinUntil([] { return nameHasOwner("org.freedesktop.Notifications"); }, 10)) stop();
}

Dunst::~Dunst() { stop(); }

void Dunst::stop() {
    // Makes a second stop, such as the destructor's after an explicit one, do nothing. It also
    // keeps -1 away from kill(), where it would mean every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Blocks until dunst has exited and reaps it, so no zombie is left.
    waitpid(pid, nullptr, 0);
    pid = -1;
    // The bus may notice the exit a little later; waiting here keeps the next Dunst from taking
    // the old owner for its own.
    spinUntil([] { return !nameHasOwner("org.freedesktop.Notifications"); }, 5);
}

// The marker text is returned when dunstctl cannot be started; its exit status is not asked for.
// Trailing newlines and spaces go, so "true\n" compares equal to "true".
std::string Dunst::control(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"dunstctl"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    char* out = nullptr;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out, nullptr,
                      nullptr, &error)) {
        g_clear_error(&error);
        return "<dunstctl failed>";
    }
    std::string text = out ? out : "";
    g_free(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

NotifyMonitor::NotifyMonitor() {
    GError* error = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!address) {
        g_clear_error(&error);
        throw std::runtime_error("no session bus address");
    }
    // A private connection, since one that becomes a monitor may no longer send: doing this to the
    // shared connection would cut off the application under test.
    connection.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
        g_clear_error(&error);
        throw std::runtime_error("cannot open a monitoring connection");
    }
    // Added before BecomeMonitor, so the first Notify that the bus passes on already meets the
    // filter.
    filterId = g_dbus_connection_add_filter(connection.get(), &NotifyMonitor::filter, this, nullptr);
    const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
    VariantPtr reply(g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                 g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                 2000, nullptr, &error));
    if (!reply) {
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot monitor the bus: " + message);
    }
}

NotifyMonitor::~NotifyMonitor() {
    g_dbus_connection_remove_filter(connection.get(), filterId);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

// A copy made under the lock, because the worker thread may append, and so move the elements,
// while the caller reads.
std::vector<NotifyMonitor::Call> NotifyMonitor::calls() const {
    std::lock_guard guard(lock);
    return recorded;
}

// Searches from the newest back: of two notifications with the same summary, the later one is
// returned.
std::optional<NotifyMonitor::Call> NotifyMonitor::find(const std::string& summary) const {
    std::lock_guard guard(lock);
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        if (it->summary == summary) return *it;
    return std::nullopt;
}

// Returning the message lets GDBus go on with it, returning null after the unref ends it here.
// Replies and outgoing messages pass, or BecomeMonitor's own answer would be lost; incoming method
// calls of every kind are swallowed.
GDBusMessage* NotifyMonitor::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<NotifyMonitor*>(data);
    GVariant* body = g_dbus_message_get_body(message);
    // The body is whatever a client sent, and g_variant_get needs the exact type, so a Notify of
    // another shape is not recorded.
    if (g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 && body &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
        Call call;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *text = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // The & strings point into the message body and are copied below while the message is
        // still held. The two iterators are new and have to be freed.
        g_variant_get(body, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &text, &actions, &hints, &timeout);
        call.appName = app;
        call.summary = summary;
        call.body = text;
        const char* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
        const char* key = nullptr;
        GVariant* value = nullptr;
        // Each turn hands over a new reference to the value, released at its end, while the key is
        // borrowed. Hints that are neither string nor boolean, such as the urgency byte, are left
        // out.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) call.textHints[key] = g_variant_get_string(value, nullptr);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) call.booleanHints[key] = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        // Taken after the unpacking, so readers are held up just for the append.
        std::lock_guard guard(self->lock);
        self->recorded.push_back(std::move(call));
    }
    // A monitor must never answer what it overhears: the message goes no further.
    g_object_unref(message);
    return nullptr;
}

}  // namespace norvane::e2e
