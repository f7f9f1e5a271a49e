#pragma once
// What the GNOME end-to-end tests do in the headless Shell that
// run-under-gnome-shell.sh started: ask our extension what it shows (its
// test-only calls), take its screenshots, type keys through Mutter's remote
// desktop interface, start test toplevels and restart the Shell.
#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/gnome/GnomeShellBus.h"
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"

namespace norvane::e2e {

struct ShownPanel {
    std::string monitor;
    bool key = false;               // holds the keyboard (the modal grab)
    std::vector<std::string> texts;  // heading, then the buttons' labels
};

class GnomeSession {
public:
    GnomeSession();
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // The panels our extension shows now.
    [[nodiscard]] std::vector<ShownPanel> shownPanels() const;
    // The key panel's heading, or nothing.
    [[nodiscard]] std::optional<std::string> shieldHeading() const;
    // The Shell's windows as the extension describes them.
    [[nodiscard]] std::vector<ShellWindow> windows() const;
    [[nodiscard]] std::optional<ShellWindow> focusedWindow() const;
    [[nodiscard]] std::optional<ShellWindow> windowOf(const std::string& appId) const;
    // Activates a window as a user's click would (through the extension).
    void activate(uint64_t window) const;
    // A whole-screen screenshot by the extension: <folder>/<name>.png.
    bool screenshot(const std::filesystem::path& folder, const std::string& name) const;
    // Presses and releases a key (an X keysym) on the Shell's virtual keyboard.
    void key(unsigned keysym);

    // Writes a desktop entry named <appId>.desktop with that Name into the
    // test's applications folder (the Shell's and ours).
    static void installEntry(const std::string& appId, const std::string& name);
    // Starts norvane_test_toplevel natively (or through XWayland); its pid
    // once the Shell lists its window, else 0.
    int launch(const std::string& appId, const std::string& title, bool xwayland = false);
    // Kills the Shell; the session's loop starts a new one.
    static void killShell();
    // A Shell opens the Overview (which holds the keyboard) once its start-up
    // is complete: waits for that (up to 20 s) and closes it.
    void closeOverview() const;

    std::vector<int> programs;

private:
    GDBusConnection* bus;
    std::string remoteSession;  // Mutter's remote desktop session path
};

}  // namespace norvane::e2e
