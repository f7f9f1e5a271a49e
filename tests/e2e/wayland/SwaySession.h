#pragma once
// A headless sway for the end-to-end tests, started as an unprivileged user
// (sway refuses to run as root) with its own runtime folder, two virtual
// outputs, XWayland, and a config of ours: no bar, nothing started. This
// process talks to it as a client: start() points WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR and SWAYSOCK at it. Stopped and its folder removed when the
// session ends.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace norvane::e2e {

class SwaySession {
public:
    // Nothing, with the reason, when sway is not installed or does not start.
    static std::unique_ptr<SwaySession> start(std::string& whyNot);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // Ends sway and starts another on the same Wayland socket name, as a
    // restart does; SWAYSOCK is left naming the old one's socket.
    bool restart();
    // Ends sway (the clients lose their connection).
    void stop();
    // swaymsg's output for a command (or a -t type and its arguments).
    std::optional<std::string> message(const std::string& arguments) const;
    // The X display of sway's XWayland (":1"), once it runs.
    std::optional<std::string> xDisplay() const;
    // Saves every output as <folder>/<name>.png with grim.
    void screenshot(const std::filesystem::path& folder, const std::string& name) const;
    [[nodiscard]] const std::filesystem::path& runtimeFolder() const { return runtime; }

private:
    SwaySession() = default;
    bool launch();

    std::filesystem::path runtime;
    int pid = 0;
    int keyboard = 0;  // the wtype that keeps a keyboard on the seat
};

}  // namespace norvane::e2e
