/*
 * Loads our script into KWin over the session bus and serves the object the script calls back. A
 * load starts once our bus name is held and KWin's owner has been checked; it writes a copy with a
 * new token, then walks through KWin's scripting calls, each sent from the reply to the one
 * before. Incoming calls pass the sender and token checks in handle before they reach the events.
 * Requests to the script travel the other way, as the answer to a Poll it leaves waiting. A
 * generation number makes replies to an abandoned load count for nothing, and a watchdog loads
 * again when the script falls silent or is gone.
 */
#include "platform/linux/desktop/kwin/KWinScriptLink.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

#include "platform/linux/desktop/kwin/KWinScriptCopy.h"

namespace norvane {
namespace {

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* scriptingPath = "/Scripting";
constexpr const char* scriptingInterface = "org.kde.kwin.Scripting";

// Process id and flags travel as text too; parseWindowReport turns them into values. The token
// comes first in each method, which is what lets handle check it before it looks at the method.
constexpr const char* introspection = R"(<node>
  <interface name="com.wrenfield.app.KWinScript">
    <method name="Hello">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="version" direction="in"/>
    </method>
    <method name="Window">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="id" direction="in"/>
      <arg type="s" name="resourceClass" direction="in"/>
      <arg type="s" name="resourceName" direction="in"/>
      <arg type="s" name="desktopFileName" direction="in"/>
      <arg type="s" name="pid" direction="in"/>
      <arg type="s" name="caption" direction="in"/>
      <arg type="s" name="flags" direction="in"/>
    </method>
    <method name="Gone">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="Active">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="Poll">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="requests" direction="out"/>
    </method>
  </interface>
</node>)";

// Longer texts than any window class or title KWin passes on are refused
// rather than kept.
constexpr size_t maxText = 4096;

// A child that is not a string is left out, which would shift the ones after it; positions hold
// because the interface above declares only string inputs. Each child is a reference of our own,
// released after its text is copied.
std::vector<std::string> stringsOf(GVariant* tuple) {
    std::vector<std::string> out;
    const gsize count = g_variant_n_children(tuple);
    for (gsize i = 0; i < count; ++i) {
        GVariant* child = g_variant_get_child_value(tuple, i);
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) out.emplace_back(g_variant_get_string(child, nullptr));
        g_variant_unref(child);
    }
    return out;
}

// Uses up the invocation: the caller must return without answering it again.
void refuse(GDBusMethodInvocation* invocation, const char* error, const std::string& message) {
    g_dbus_method_invocation_return_dbus_error(invocation, error, message.c_str());
}

// What one asynchronous call carries to its reply: the generation in force when it was sent, and
// the step to run next. It is made in callScripting and freed by the callback there. The link is a
// plain pointer, so it may be used only after the reply has been found not to be cancelled.
struct PendingCall {
    KWinScriptLink* self;
    unsigned generation;
    std::function<void(GVariant*)> next;
};

}  // namespace

// A UUID in braces has 38 characters and fits. Since neither space nor newline gets through, an id
// can stand in the space-separated, newline-ended lines that request and answerPoll build.
bool isKWinWindowId(const std::string& id) {
    if (id.empty() || id.size() > 40) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-' && c != '{' && c != '}') return false;
    }
    return true;
}

// Expects the arguments after handle has taken off the token: id, class, name, desktop file,
// process id, caption, flags. Gives the report, or the reason for refusing it as a whole; a
// half-read report never gets out.
std::variant<KWinWindowReport, std::string> parseWindowReport(const std::vector<std::string>& arguments) {
    if (arguments.size() != 7) return std::string("a window report has 7 texts");
    for (const auto& text : arguments)
        if (text.size() > maxText) return std::string("a text longer than 4096 bytes");
    KWinWindowReport report;
    report.id = arguments[0];
    if (!isKWinWindowId(report.id)) return "not a window id: \"" + report.id + "\"";
    report.resourceClass = arguments[1];
    report.resourceName = arguments[2];
    report.desktopFileName = arguments[3];
    const auto& pid = arguments[4];
    int value = -1;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    // from_chars stops at the first character it can't use, so the end must be checked as well:
    // "12a" yields 12 but is refused. "-5" parses and fails the sign test, a number too large for
    // int sets the error, and "0" is accepted.
    if (pid.empty() || error != std::errc() || end != pid.data() + pid.size() || value < 0)
        return "not a process id: \"" + pid + "\"";
    report.processId = value;
    report.caption = arguments[5];
    std::string_view flags = arguments[6];
    // Takes one word a turn: "normal x11:42" gives "normal" and leaves "x11:42", then that word
    // and nothing. Two spaces in a row give an empty word, which is skipped.
    while (!flags.empty()) {
        const auto space = flags.find(' ');
        const auto flag = flags.substr(0, space);
        flags = space == std::string_view::npos ? std::string_view{} : flags.substr(space + 1);
        if (flag.empty()) continue;
        if (flag == "normal") report.normal = true;
        else if (flag == "skipTaskbar") report.skipTaskbar = true;
        else if (flag == "minimized") report.minimized = true;
        else if (flag.starts_with("x11:")) {
            const auto number = flag.substr(4);
            // Wider than 32 bits on 64-bit Linux, so 4294967296 parses and is then turned down by
            // the range test instead of being cut to 0.
            unsigned long window = 0;
            const auto [at, bad] = std::from_chars(number.data(), number.data() + number.size(), window);
            if (number.empty() || bad != std::errc() || at != number.data() + number.size() || window == 0 ||
                window > UINT32_MAX)
                return "not an X window id: \"" + std::string(number) + "\"";
            report.x11Window = static_cast<uint32_t>(window);
        }
        // Other flags are a newer script's: ignored.
    }
    return report;
}

// An empty busAddress means the session bus. Everything here blocks until the connection stands;
// null means there is no address or no connection, and no link is made.
std::unique_ptr<KWinScriptLink> KWinScriptLink::open(std::filesystem::path script, Events events, LogSink& log,
                                                     const std::string& busAddress, KWinScriptOptions options) {
    std::string address = busAddress;
    if (address.empty()) {
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!found) return nullptr;
        address = found;
        g_free(found);
    }
    // A connection of our own: its unique name is the only one the script
    // talks to, and closing it takes our name and object off the bus.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return nullptr;
    // The link takes over the connection and closes it in its destructor.
    return std::unique_ptr<KWinScriptLink>(
        new KWinScriptLink(bus, std::move(script), std::move(events), log, std::move(options)));
}

// The name and watch callbacks run later, from the main loop, in no fixed order. Both therefore
// end in loadScript, which does nothing until our name is held and KWin is known, so the later of
// the two starts the load.
KWinScriptLink::KWinScriptLink(GDBusConnection* bus, std::filesystem::path script, Events events, LogSink& log,
                               KWinScriptOptions options)
    : bus(bus), script(std::move(script)), options(std::move(options)), events(std::move(events)),
      log(log, "com.wrenfield.app", "blocking"), cancellable(g_cancellable_new()) {
    // Stays empty when there is no usable runtime folder; loadScript then reports that instead of
    // writing a copy.
    if (this->options.scriptFolder.empty()) this->options.scriptFolder = defaultScriptFolder().value_or("");
    // A timer of 0 seconds would answer each poll at once, and a script that polls again after
    // each answer would never rest.
    if (this->options.pollSeconds == 0) this->options.pollSeconds = 1;
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{&KWinScriptLink::methodCall, nullptr, nullptr, {}};
    // The object is registered before the name is asked for, so whoever finds the name finds the
    // object behind it.
    registration = g_dbus_connection_register_object(bus, objectPath, node->interfaces[0], &vtable, this, nullptr,
                                                     nullptr);
    // Without queueing, a second Norvane is told at once that the name is taken, rather than
    // waiting for the first to leave.
    ownership = g_bus_own_name_on_connection(
        bus, busName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        +[](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<KWinScriptLink*>(data);
            self->nameOwned = true;
            self->loadScript();
        },
        +[](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<KWinScriptLink*>(data);
            if (self->nameOwned || self->ownership) {
                self->log.error("another program holds com.wrenfield.app.KWinScript: KWin's windows are not "
                                "followed (is Norvane running twice?)");
            }
            self->nameOwned = false;
        },
        this, nullptr);
    kwinWatch = g_bus_watch_name_on_connection(
        bus, kwinName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char* owner, gpointer data) {
            static_cast<KWinScriptLink*>(data)->kwinAppeared(owner);
        },
        +[](GDBusConnection*, const char*, gpointer data) { static_cast<KWinScriptLink*>(data)->kwinVanished(); },
        this, nullptr);
    // Looks four times per poll period but at most once a second: 20 seconds give a tick every 5,
    // and 3 seconds give 3 / 4 = 0, raised to 1.
    watchdog = g_timeout_add_seconds(std::max(1u, this->options.pollSeconds / 4), +[](gpointer data) -> gboolean {
        static_cast<KWinScriptLink*>(data)->watchdogTick();
        return G_SOURCE_CONTINUE;
    }, this);
}

KWinScriptLink::~KWinScriptLink() {
    if (watchdog) g_source_remove(watchdog);
    removeCopy();
    // Replies still under way now arrive as cancelled, and the callback in callScripting returns
    // on that before it touches this link.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (pollTimer) g_source_remove(pollTimer);
    if (retryTimer) g_source_remove(retryTimer);
    // A waiting poll still has to be answered; the flush below sends the answer before the
    // connection closes.
    if (poll) g_dbus_method_invocation_return_value(poll, g_variant_new("(s)", ""));
    if (kwinWatch) g_bus_unwatch_name(kwinWatch);
    if (ownership) g_bus_unown_name(ownership);
    ownership = 0;
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    // Our script keeps running in KWin: it polls a name that is gone, its
    // poll fails and it rests until the next Norvane loads it afresh.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

void KWinScriptLink::methodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<KWinScriptLink*>(self)->handle(sender, method, parameters, invocation);
}

// Each path answers the invocation exactly once, except Poll, which keeps it for later. The sender
// is the unique name the bus puts on the message, not one the caller picks, and an empty kwinOwner
// refuses everybody.
void KWinScriptLink::handle(const char* sender, const std::string& method, GVariant* parameters,
                            GDBusMethodInvocation* invocation) {
    if (kwinOwner.empty() || !sender || kwinOwner != sender) {
        return refuse(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                      "only KWin (the owner of org.kde.KWin) may call this object");
    }
    auto arguments = stringsOf(parameters);
    // Another script in KWin calls from the same sender: only ours knows the token.
    if (token.empty() || arguments.empty() || arguments.front() != token) {
        // One line per load: loadScript clears the mark together with the old token, so repeated
        // calls don't fill the log.
        if (!refusalLogged) {
            refusalLogged = true;
            log.error("refused a call (" + method +
                      ") from a KWin script that is not ours: another program loaded a script into KWin");
        }
        return refuse(invocation, "org.freedesktop.DBus.Error.AccessDenied", "not the token of Norvane's script");
    }
    arguments.erase(arguments.begin());
    if (method == "Poll") {
        // Polls are the script's sign of life, which watchdogTick measures.
        lastSign = g_get_monotonic_time();
        // One poll waits at a time; an older one is let go empty.
        if (poll) g_dbus_method_invocation_return_value(poll, g_variant_new("(s)", ""));
        // Held unanswered, so that a request can reach the script the moment it is made. If none
        // comes, the timer below answers with an empty text after pollSeconds.
        poll = invocation;
        if (pollTimer) g_source_remove(pollTimer);
        pollTimer = g_timeout_add_seconds(options.pollSeconds, +[](gpointer data) -> gboolean {
            auto* self = static_cast<KWinScriptLink*>(data);
            // Cleared first, since answerPoll would otherwise remove the very source that is
            // running, and returning G_SOURCE_REMOVE would end it a second time.
            self->pollTimer = 0;
            self->answerPoll();
            return G_SOURCE_REMOVE;
        }, this);
        // Requests made while no poll was waiting leave now.
        if (!requests.empty()) answerPoll();
        return;
    }
    if (method == "Hello") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // KWin has read the script: its token need not lie in a file any more.
        removeCopy();
        lastSign = g_get_monotonic_time();
        if (events.scriptStarted) events.scriptStarted();
        return;
    }
    if (method == "Window") {
        auto parsed = parseWindowReport(arguments);
        if (auto* reason = std::get_if<std::string>(&parsed))
            return refuse(invocation, "org.freedesktop.DBus.Error.InvalidArgs", *reason);
        // Answered before the event is raised, so the script's reply does not wait for the
        // handler's work.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (events.window) events.window(std::get<KWinWindowReport>(parsed));
        return;
    }
    // Gone and Active name one window; Active with nothing names none.
    const std::string id = arguments.empty() ? std::string() : arguments.front();
    // An empty id is passed on to events.active and means that no window has the focus; for Gone
    // it is refused.
    const bool none = method == "Active" && id.empty();
    if (!none && !isKWinWindowId(id))
        return refuse(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "not a window id: \"" + id + "\"");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (method == "Gone" && events.gone) events.gone(id);
    if (method == "Active" && events.active) events.active(id);
}

// A malformed id is dropped without a word. Otherwise the line goes out at once if a poll waits,
// or stays queued for the next one.
void KWinScriptLink::request(const std::string& verb, const std::string& windowId) {
    if (!isKWinWindowId(windowId)) return;
    requests.push_back(verb + " " + windowId);
    if (poll) answerPoll();
}

// Sends the whole queue in one answer, in the order asked, each line ended by a newline: two
// requests give "verb id\nverb id\n". With an empty queue the answer is "", which is how a poll
// runs out.
void KWinScriptLink::answerPoll() {
    if (!poll) return;
    std::string lines;
    for (const auto& line : requests) lines += line + "\n";
    requests.clear();
    g_dbus_method_invocation_return_value(poll, g_variant_new("(s)", lines.c_str()));
    // Answering used up the invocation, so the pointer must not be kept.
    poll = nullptr;
    if (pollTimer) g_source_remove(pollTimer);
    pollTimer = 0;
}

bool KWinScriptLink::isKWin(const std::string& owner) {
    // The unique name we were told of, not the well-known one: that may have
    // passed to someone else meanwhile.
    const auto pid = busNameProcess(bus, owner);
    // Without a process id the facts stay empty and the owner is turned down.
    const auto facts = pid ? processFacts(*pid) : ApplicationFacts{};
    if (pid && isCompositorProcess(facts, options.programs)) return true;
    log.error("org.kde.KWin is owned by a program that is not KWin (" +
              (pid ? facts.executable.value_or("process " + std::to_string(*pid)) : std::string("unknown process")) +
              "): it is not followed");
    return false;
}

// The same owner told twice changes nothing. A new owner with no vanishing in between is first
// treated as one, so that the old token, queue and poll are dropped. An owner that fails isKWin
// leaves kwinOwner empty, and then nothing is loaded and handle refuses all calls.
void KWinScriptLink::kwinAppeared(const std::string& owner) {
    if (owner == kwinOwner) return;
    const bool again = !kwinOwner.empty();
    if (again) kwinVanished();
    if (!isKWin(owner)) return;
    kwinOwner = owner;
    retries = 0;
    if (again) log.notice("KWin started again: loading our script into it");
    loadScript();
}

// Returns early when no KWin was followed, so the watch's first report of a missing name neither
// logs nor raises an event. Everything tied to the old process goes before kwinGone is raised, so
// its handler finds the link already at rest.
void KWinScriptLink::kwinVanished() {
    if (kwinOwner.empty()) return;
    kwinOwner.clear();
    // Replies the old KWin may still deliver now carry an older number and are ignored.
    ++generation;
    if (retryTimer) g_source_remove(retryTimer);
    retryTimer = 0;
    loading = false;
    token.clear();
    removeCopy();
    // They name windows of the KWin that has gone.
    requests.clear();
    // The waiting poll's caller is gone with KWin.
    if (poll) refuse(poll, "org.freedesktop.DBus.Error.NoReply", "KWin went away");
    poll = nullptr;
    if (pollTimer) g_source_remove(pollTimer);
    pollTimer = 0;
    log.error("KWin left the session bus: the front application is unknown until it returns");
    if (events.kwinGone) events.kwinGone();
}

// Calls KWin by its unique name, so a later holder of org.kde.KWin can't receive a step meant for
// this one. `next` runs only on success and in the same generation; the reply is released right
// after it, so `next` must read what it needs and not keep the pointer. Waits at most 10 seconds.
void KWinScriptLink::callScripting(const char* method, GVariant* arguments, const char* replyType,
                                   std::function<void(GVariant*)> next) {
    auto* pending = new PendingCall{this, generation, std::move(next)};
    g_dbus_connection_call(
        bus, kwinOwner.c_str(), scriptingPath, scriptingInterface, method, arguments,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;  // the link is gone
            }
            auto* self = pending->self;
            // Sent in generation 3 and answered after kwinVanished or reload has made it 4, a
            // reply ends here, whether it is a result or an error.
            if (pending->generation != self->generation) {
                // KWin changed meanwhile; the new one loads afresh.
            } else if (error && self->notReadyYet(error)) {
                // Repeats the whole load, not just the call that failed.
                self->retryLoading();
            } else if (error) {
                self->loading = false;
                self->lastSign = g_get_monotonic_time();  // the watchdog tries again later
                self->log.error(std::string("KWin refused to load our script: ") + error->message);
            } else {
                pending->next(reply);
            }
            if (error) g_error_free(error);
            if (reply) g_variant_unref(reply);
        },
        pending);
}

// True only for the errors that mean the object, method or interface isn't there. An error raised
// on our side, such as a lost connection, has no remote name and counts as a real failure.
bool KWinScriptLink::notReadyYet(const GError* error) {
    // KWin takes its name on the bus before its scripting object is there.
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool early = name && (std::strcmp(name, "org.freedesktop.DBus.Error.UnknownObject") == 0 ||
                                std::strcmp(name, "org.freedesktop.DBus.Error.UnknownMethod") == 0 ||
                                std::strcmp(name, "org.freedesktop.DBus.Error.UnknownInterface") == 0);
    g_free(name);
    return early;
}

// One timer at a time. `loading` stays true between tries, which keeps the watchdog from starting
// a load of its own alongside.
void KWinScriptLink::retryLoading() {
    if (retryTimer) return;
    if (++retries > maxRetries) {
        log.error("KWin did not offer its scripting interface: its windows are not followed");
        loading = false;
        lastSign = g_get_monotonic_time();
        return;
    }
    retryTimer = g_timeout_add(retryMilliseconds, +[](gpointer data) -> gboolean {
        auto* self = static_cast<KWinScriptLink*>(data);
        // Forgotten before loading: if the next try also comes too early, retryLoading must find
        // no timer or it would not set another.
        self->retryTimer = 0;
        self->loadScript();
        return G_SOURCE_REMOVE;
    }, this);
}

// Each step below is sent from the reply to the one before: isScriptLoaded, unloadScript if
// needed, loadScript, start. An error at any step ends the chain in callScripting, which retries
// or gives up.
void KWinScriptLink::loadScript() {
    if (!nameOwned || kwinOwner.empty()) return;
    // A new token for every load: whatever read an earlier copy learns nothing.
    token = newScriptToken();
    refusalLogged = false;
    lastSign = g_get_monotonic_time();
    std::string error;
    const auto written = options.scriptFolder.empty()
                             ? std::optional<std::filesystem::path>()
                             : writeScriptCopy(options.scriptFolder, script, token, error);
    if (!written) {
        // With an empty token handle refuses every call, so a script from an earlier load can't go
        // on reporting.
        token.clear();
        loading = false;
        log.error("cannot prepare our KWin script: " +
                  (error.empty() ? std::string("XDG_RUNTIME_DIR is not usable") : error));
        return;
    }
    copy = *written;
    loading = true;
    // The steps carry their own path, because removeCopy may empty `copy` before they run.
    const std::string path = copy.string();
    callScripting("isScriptLoaded", g_variant_new("(s)", pluginName), "(b)", [this, path](GVariant* loaded) {
        gboolean already = FALSE;
        g_variant_get(loaded, "(b)", &already);
        // Takes a reply it doesn't read, so that it can follow unloadScript or be called directly
        // with null when there is nothing to unload.
        auto load = [this, path](GVariant*) {
            callScripting("loadScript", g_variant_new("(ss)", path.c_str(), pluginName), "(i)",
                          [this](GVariant* reply) {
                              gint32 id = -1;
                              g_variant_get(reply, "(i)", &id);
                              // The call itself succeeded here, so callScripting sees no error;
                              // the negative id is the only sign that nothing was loaded.
                              if (id < 0) {
                                  loading = false;
                                  lastSign = g_get_monotonic_time();
                                  log.error(std::string("KWin did not load our script (a script named ") +
                                            pluginName + " may be loaded in its place)");
                                  return;
                              }
                              // Starts every script loaded and not yet running: ours.
                              callScripting("start", nullptr, nullptr, [this](GVariant*) {
                                  // From here the watchdog counts, and the script has the full
                                  // allowance to send its first poll.
                                  loading = false;
                                  lastSign = g_get_monotonic_time();
                              });
                          });
        };
        // A script of our name that an earlier run (or anyone) left behind goes first.
        if (already) callScripting("unloadScript", g_variant_new("(s)", pluginName), "(b)", load);
        else load(nullptr);
    });
}

// Starts afresh with the same KWin. Unlike kwinVanished it keeps the queued requests, since their
// windows still exist, and the new script's first poll collects them.
void KWinScriptLink::reload(const std::string& why) {
    log.notice(why + ": loading our KWin script again");
    // Must come before loadScript, whose calls then carry the new number while the old ones are
    // ignored.
    ++generation;  // steps of a load under way stop
    if (retryTimer) g_source_remove(retryTimer);
    retryTimer = 0;
    retries = 0;
    loading = false;
    // The waiting poll, if any, is the old script's.
    if (poll) g_dbus_method_invocation_return_value(poll, g_variant_new("(s)", ""));
    poll = nullptr;
    if (pollTimer) g_source_remove(pollTimer);
    pollTimer = 0;
    removeCopy();
    loadScript();
}

// Two tests: too long without a sign of life, and, if that passes, whether KWin still has the
// script. The second notices an unloaded script without waiting for the silence to grow long
// enough. Neither runs during a load or between retries, when silence is normal.
void KWinScriptLink::watchdogTick() {
    if (!nameOwned || kwinOwner.empty() || loading || retryTimer) return;
    // A healthy script can be quiet for a whole poll period, so the margin is added on top: a
    // period of 20 and a margin of 10 would allow 30 seconds, or 30000000 microseconds.
    const gint64 allowed = gint64(options.pollSeconds + watchdogMarginSeconds) * G_USEC_PER_SEC;
    if (g_get_monotonic_time() - lastSign > allowed) return reload("our KWin script stopped polling");
    const unsigned at = generation;
    callScripting("isScriptLoaded", g_variant_new("(s)", pluginName), "(b)", [this, at](GVariant* loaded) {
        gboolean present = FALSE;
        g_variant_get(loaded, "(b)", &present);
        // `loading` is tested again because regaining our bus name can start a load without
        // changing the generation, while this reply was on its way.
        if (!present && at == generation && !loading) reload("our KWin script was unloaded");
    });
}

// May be called at any time and more than once. A failed removal is ignored: the next
// writeScriptCopy replaces whatever is left under that name.
void KWinScriptLink::removeCopy() {
    if (copy.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    copy.clear();
}

}  // namespace norvane
