#pragma once
// Norvane's end of the conversation with its KWin script (norvane-kwin.js).
//
// The script runs inside KWin and can only call out over D-Bus, so Norvane
// owns the name com.wrenfield.app.KWinScript on the session bus and serves
// one object there: the script calls it with what happens (a window came,
// changed or went, another window is active) and keeps one "Poll" call
// waiting, whose reply carries Norvane's requests (minimise, activate, give
// the keyboard back). A poll with nothing to carry is answered empty after
// pollSeconds, inside D-Bus's usual call timeout, and the script polls again.
//
// Only KWin may call: every call whose sender is not the unique name that
// owns org.kde.KWin right now is refused (AccessDenied), and an argument out
// of shape (a window id that is not KWin's, a process id that is not a
// number) is refused with InvalidArgs, naming what was wrong. KWin is
// followed only when the process behind org.kde.KWin is the installed KWin
// (any program of the user may take the name while KWin is not there).
//
// Every KWin script calls out from KWin's own connection, and any program of
// the user may load one, so the sender alone does not tell our script from
// another: each load writes a copy of the script that carries a fresh random
// token (KWinScriptCopy), every call must pass it first, and calls with any
// other token are refused (AccessDenied; the first one logged). Another
// script thus neither reports windows nor receives our requests.
//
// A watchdog keeps our script in KWin: when no poll has come for the poll
// period and a margin, or KWin says no script of our name is loaded, the
// script is loaded again with a new token (and that is logged). What a
// program of the user can still do is unload it again and again, or load a
// script of our name in its place: each time ours is loaded again within a
// few seconds, and between those moments KWin's windows are not followed.
//
// Loading: whenever KWin gets its name (at start, and each time KWin starts
// again) and our name is ours, a script of our name that an earlier run (or
// anyone) left loaded is unloaded, ours is loaded from its copy and started
// (tried again while KWin's scripting object is not there yet). When KWin
// goes, `kwinGone` tells the owner to forget what it knew.
#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Log.h"
#include "platform/linux/desktop/CompositorBusOwner.h"

namespace norvane {

// One window as the script reports it.
struct KWinWindowReport {
    std::string id;  // KWin's internal id ("{…}"), for the window's life
    std::string resourceClass;
    std::string resourceName;
    std::string desktopFileName;
    pid_t processId = 0;  // KWin's word for a Wayland client (its socket's credentials)
    std::string caption;
    bool normal = false;       // a window the user works in (not a panel, dock, menu, ...)
    bool skipTaskbar = false;
    bool minimized = false;
    uint32_t x11Window = 0;  // an XWayland window's X id; 0 for a Wayland window

    bool operator==(const KWinWindowReport&) const = default;
};

// The script's "Window" arguments, checked; the reason when they are not usable.
std::variant<KWinWindowReport, std::string> parseWindowReport(const std::vector<std::string>& arguments);
// Whether the text is shaped like KWin's window id (a UUID, braces allowed).
bool isKWinWindowId(const std::string& id);

struct KWinScriptOptions {
    // Whose org.kde.KWin is followed; the installed KWin outside tests.
    CompositorPrograms programs = kwinPrograms();
    // How long an empty poll waits for requests before it is answered.
    unsigned pollSeconds = 20;
    // Where the script's copy is written; $XDG_RUNTIME_DIR/norvane when empty.
    std::filesystem::path scriptFolder;
};

class KWinScriptLink {
public:
    struct Events {
        std::function<void()> scriptStarted;  // a fresh script: what was known is gone
        std::function<void(const KWinWindowReport&)> window;
        std::function<void(const std::string& id)> gone;
        std::function<void(const std::string& id)> active;  // empty: no window is active
        std::function<void()> kwinGone;
    };

    // On the bus at `busAddress` (the session bus when empty); nothing when
    // that bus cannot be reached.
    static std::unique_ptr<KWinScriptLink> open(std::filesystem::path script, Events events, LogSink& log,
                                                const std::string& busAddress = {}, KWinScriptOptions options = {});
    ~KWinScriptLink();
    KWinScriptLink(const KWinScriptLink&) = delete;
    KWinScriptLink& operator=(const KWinScriptLink&) = delete;

    // Queues "<verb> <window id>" for the script; a waiting poll carries it at once.
    void request(const std::string& verb, const std::string& windowId);
    // Whether KWin is on the bus.
    [[nodiscard]] bool kwinPresent() const { return !kwinOwner.empty(); }

    static constexpr const char* busName = "com.wrenfield.app.KWinScript";
    static constexpr const char* objectPath = "/com/wrenfield/app/KWinScript";
    static constexpr const char* interfaceName = "com.wrenfield.app.KWinScript";
    static constexpr const char* pluginName = "norvane-focus";
    // The watchdog looks this often (a quarter of the poll period, at least
    // a second) and allows a poll period and this margin between polls.
    static constexpr unsigned watchdogMarginSeconds = 5;
    // KWin owns its name a moment before it serves scripting: loading is
    // tried again this often, for up to a minute.
    static constexpr unsigned retryMilliseconds = 250;
    static constexpr unsigned maxRetries = 240;

private:
    KWinScriptLink(GDBusConnection* bus, std::filesystem::path script, Events events, LogSink& log,
                   KWinScriptOptions options);
    static void methodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void handle(const char* sender, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void answerPoll();
    void kwinAppeared(const std::string& owner);
    void kwinVanished();
    void loadScript();
    void reload(const std::string& why);
    void watchdogTick();
    void removeCopy();
    [[nodiscard]] bool isKWin(const std::string& owner);
    static bool notReadyYet(const GError* error);
    void retryLoading();
    void callScripting(const char* method, GVariant* arguments, const char* replyType,
                       std::function<void(GVariant*)> next);

    GDBusConnection* bus;
    std::filesystem::path script;
    KWinScriptOptions options;
    Events events;
    Logger log;
    std::string kwinOwner;  // the unique name that owns org.kde.KWin, empty without KWin
    bool nameOwned = false;
    unsigned generation = 0;  // bumped when KWin changes, so stale loading steps stop
    std::deque<std::string> requests;
    GDBusMethodInvocation* poll = nullptr;  // the script's waiting poll
    guint pollTimer = 0;
    guint retryTimer = 0;
    unsigned retries = 0;
    std::string token;                 // the loaded script's; empty while none is
    std::filesystem::path copy;        // its copy, until KWin has read it
    bool refusalLogged = false;        // a call with another token was logged
    bool loading = false;              // between asking KWin to load and its answer
    gint64 lastSign = 0;               // when our script last polled (monotonic, µs)
    guint watchdog = 0;
    guint registration = 0;
    guint ownership = 0;
    guint kwinWatch = 0;
    GCancellable* cancellable;
};

}  // namespace norvane
