#include "platform/linux/desktop/CompositorBusOwner.h"

#include <algorithm>

namespace norvane {

bool isCompositorProcess(const ApplicationFacts& facts, const CompositorPrograms& programs) {
    if (!facts.executable) return false;
    if (programs.vouchedOnly && !facts.executableVouched) return false;
    return std::find(programs.executables.begin(), programs.executables.end(), *facts.executable) !=
           programs.executables.end();
}

std::optional<pid_t> busNameProcess(GDBusConnection* bus, const std::string& name) {
    if (!bus) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid == 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool ownedByCompositor(GDBusConnection* bus, const std::string& name, const CompositorPrograms& programs) {
    const auto pid = busNameProcess(bus, name);
    return pid && isCompositorProcess(processFacts(*pid), programs);
}

}  // namespace norvane
