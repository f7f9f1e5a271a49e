#pragma once
// Which application a window belongs to, as the blocking tables name it.
#include <optional>
#include <string>

#include "platform/linux/ApplicationIdentity.h"
#include "platform/linux/DesktopEntries.h"

namespace norvane {

// What a window says about itself (X11 properties).
struct WindowFacts {
    std::optional<std::string> wmInstance;        // WM_CLASS, first text
    std::optional<std::string> wmClass;           // WM_CLASS, second text
    std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
};

struct ApplicationName {
    std::string identifier;  // as applicationIdentifier() gives it
    std::string name;        // the launcher's Name, else the window class, else the identifier
};

// The window half of an application's identity: the desktop entry that the
// Flatpak id or _GTK_APPLICATION_ID names, or whose StartupWMClass matches
// WM_CLASS, or whose Exec program is the executable (or the WM_CLASS
// instance), becomes the desktop-file id, WM_CLASS the window class; then the
// one identity function decides. Nothing when no fact is usable.
std::optional<ApplicationName> applicationName(ApplicationFacts facts, const WindowFacts& window,
                                               const DesktopEntries& entries);

}  // namespace norvane
