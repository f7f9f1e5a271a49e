#pragma once
// Helpers for end-to-end tests on the private session bus that
// run-under-x.sh provides: turning the main loop, calling methods without
// blocking it, a notification daemon of our own, and a bus monitor.
#include <gio/gio.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/system/GObjectPtr.h"

namespace norvane::e2e {

struct GVariantUnref {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Turns the default main context until `done` or the deadline, checking at
// least every 20 ms; what `done` says last.
bool spinUntil(const std::function<bool()>& done, double seconds = 10);

// The session bus connection the application itself uses.
GDBusConnection* sessionBus();

// Calls a method and turns the main loop until the answer: objects of this
// process answer on the main context, so a blocking call would never return.
// Nothing on error (its text in `error`).
VariantPtr call(GDBusConnection* bus, const std::string& destination, const std::string& path,
                const std::string& interface, const std::string& method, GVariant* arguments,
                std::string* error = nullptr);

bool nameHasOwner(const std::string& name);

// dunst on the session bus and the test's X display, with its own
// configuration: notifications never expire, and the context menu (dunstctl
// context) chooses the first action whose text contains `contextChoice`.
class Dunst {
public:
    Dunst(const std::filesystem::path& folder, const std::string& contextChoice);
    ~Dunst();
    Dunst(const Dunst&) = delete;
    Dunst& operator=(const Dunst&) = delete;

    [[nodiscard]] bool running() const { return pid > 0; }
    // Runs dunstctl with these arguments; its standard output, trimmed.
    static std::string control(const std::vector<std::string>& arguments);
    void stop();

private:
    pid_t pid = -1;
};

// Records every Notify call on the bus (from a monitoring connection of its
// own), as the notification server received it.
class NotifyMonitor {
public:
    struct Call {
        std::string appName;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;               // key, label, key, label, ...
        std::map<std::string, std::string> textHints;   // string hints
        std::map<std::string, bool> booleanHints;
    };

    NotifyMonitor();
    ~NotifyMonitor();

    [[nodiscard]] std::vector<Call> calls() const;
    [[nodiscard]] std::optional<Call> find(const std::string& summary) const;

private:
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

    GObjectPtr<GDBusConnection> connection;
    guint filterId = 0;
    mutable std::mutex lock;  // the filter runs on GDBus's worker thread
    std::vector<Call> recorded;
};

}  // namespace norvane::e2e
