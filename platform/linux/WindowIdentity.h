#pragma once
// Which application a window belongs to, as the blocking tables name it.
#include <optional>
#include <string>

#include "platform/linux/DesktopEntries.h"

namespace norvane {

// What the process behind a window says about itself.
struct ProcessFacts {
    std::optional<std::string> flatpakId;   // [Application] name of /proc/PID/root/.flatpak-info
    std::optional<std::string> snapName;    // the snap it runs from
    std::optional<std::string> executable;  // base name of /proc/PID/exe
};

// What a window says about itself (X11 properties).
struct WindowFacts {
    std::optional<std::string> wmInstance;        // WM_CLASS, first text
    std::optional<std::string> wmClass;           // WM_CLASS, second text
    std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
};

struct ApplicationName {
    std::string identifier;  // through the alias table of DesktopIdentifiers
    std::string name;        // the launcher's Name, else the window class
};

// Reads the facts of a running process; missing ones stay absent (the process
// is gone, or belongs to another user).
ProcessFacts processFacts(int pid);

// The identifier, in this order: Flatpak id, snap name, the desktop entry named
// by _GTK_APPLICATION_ID or whose StartupWMClass or Exec program matches, else
// WM_CLASS, else the executable. Nothing when no fact names it or the result is
// not valid UTF-8.
std::optional<ApplicationName> applicationName(const ProcessFacts& process, const WindowFacts& window,
                                               const DesktopEntries& entries);

}  // namespace norvane
