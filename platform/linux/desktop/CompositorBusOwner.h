#pragma once
// Whether the owner of a well-known name on the session bus is the desktop's
// own compositor. Any program of the user may take "org.gnome.Shell" or
// "org.kde.KWin" before the real one does (or while it restarts) and then
// speak for the desktop; the bus itself knows the process behind a
// connection, and the kernel tells that process's executable and whether only
// an administrator could have put it where it is.
#include <gio/gio.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/ApplicationIdentity.h"

namespace norvane {

struct CompositorPrograms {
    std::vector<std::string> executables;  // file names: "gnome-shell", "kwin_wayland", ...
    // Off only in tests that run a copy of the compositor from a folder of
    // their own; the application never turns it off.
    bool vouchedOnly = true;
};

inline CompositorPrograms gnomeShellPrograms() { return {{"gnome-shell"}}; }
inline CompositorPrograms kwinPrograms() { return {{"kwin_wayland", "kwin_wayland_wrapper"}}; }

// Whether a process with these facts is one of the programs.
bool isCompositorProcess(const ApplicationFacts& facts, const CompositorPrograms& programs);

// The process behind a bus name (well-known or unique); nothing when it has
// no owner or the bus does not say.
std::optional<pid_t> busNameProcess(GDBusConnection* bus, const std::string& name);

// Whether `name` has an owner on `bus` and that owner is one of the programs.
bool ownedByCompositor(GDBusConnection* bus, const std::string& name, const CompositorPrograms& programs);

}  // namespace norvane
