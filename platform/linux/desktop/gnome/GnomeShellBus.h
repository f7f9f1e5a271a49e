#pragma once
// Our extension's D-Bus object inside GNOME Shell, on this user's session bus.
//
// Every call goes to the unique name that owns org.gnome.Shell now, and a
// signal counts only when it comes from that same unique name: any program
// on the bus can send a signal that looks like the extension's, and only
// the Shell itself owns its name. When the Shell restarts (the name gets a
// new owner) or goes, the listeners hear it and ask again; signals of the
// old owner are dropped from then on.
//
// An owner is followed only when it is the Shell's own installed program, as
// the bus and the kernel tell its process: any program of the user can take
// the name while the Shell restarts (or before it starts) and would otherwise
// speak for every window. A name held by another program counts as no Shell.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/desktop/CompositorBusOwner.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

struct GVariantUnref {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

class GnomeShellBus {
public:
    static constexpr const char* shellName = "org.gnome.Shell";
    static constexpr const char* objectPath = "/com/wrenfield/app/Desktop";
    static constexpr const char* interfaceName = "com.wrenfield.app.Desktop";
    static constexpr int callTimeoutMilliseconds = 2000;

    // The session bus; nothing without one.
    static std::shared_ptr<GnomeShellBus> connect();
    // `shell` is the programs accepted as the Shell; only tests that serve a
    // stand-in Shell from their own process pass another.
    explicit GnomeShellBus(GObjectPtr<GDBusConnection> connection, CompositorPrograms shell = gnomeShellPrograms());
    ~GnomeShellBus();
    GnomeShellBus(const GnomeShellBus&) = delete;
    GnomeShellBus& operator=(const GnomeShellBus&) = delete;

    // The unique name of the Shell now; empty while there is none (or the
    // name is held by a program that is not the Shell).
    [[nodiscard]] const std::string& shellOwner() const { return owner; }
    // Calls a method of our interface at the Shell; the reply, or nothing
    // (no Shell, no extension, or a reply of another type).
    GVariantPtr call(const char* method, GVariant* parameters, const char* replyType) const;
    // The same without waiting for the reply.
    void send(const char* method, GVariant* parameters) const;
    // The Shell's version ("43.9"); empty when it does not say.
    [[nodiscard]] std::string shellVersion() const;
    // Whether our extension answers, with at least this interface version.
    [[nodiscard]] bool extensionAnswers(unsigned minimumVersion) const;

    [[nodiscard]] GDBusConnection* connection() const { return bus.get(); }

    // Listeners: a signal of our interface from the Shell (name and its
    // parameters), and the Shell's owner changing (restart, start or end).
    // Several may listen; each gets a token to stop listening.
    using SignalListener = std::function<void(const std::string& signal, GVariant* parameters)>;
    using OwnerListener = std::function<void()>;
    unsigned listen(SignalListener onSignal, OwnerListener onOwnerChange);
    void stopListening(unsigned token);

    // Used by tests: delivers a signal as if it came from `sender`.
    void deliver(const std::string& sender, const std::string& signal, GVariant* parameters);

private:
    void ownerChanged(const char* newOwner);
    void subscribe();
    [[nodiscard]] bool isShell(const std::string& uniqueName) const;

    GObjectPtr<GDBusConnection> bus;
    CompositorPrograms shellPrograms;
    std::string owner;
    guint watch = 0;
    guint subscription = 0;
    unsigned nextToken = 1;
    struct Listener {
        unsigned token;
        SignalListener onSignal;
        OwnerListener onOwnerChange;
    };
    std::vector<Listener> listeners;
};

}  // namespace norvane
