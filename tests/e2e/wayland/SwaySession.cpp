#include "tests/e2e/wayland/SwaySession.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {
namespace {

constexpr uid_t nobody = 65534;

bool installed(const char* program) { return output(std::string("command -v ") + program + " >/dev/null").has_value(); }

std::optional<std::filesystem::path> firstMatching(const std::filesystem::path& folder, const std::string& prefix,
                                                   const std::string& suffix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix) && entry.is_socket(error)) return entry.path();
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<SwaySession> SwaySession::start(std::string& whyNot) {
    for (const char* program : {"sway", "swaymsg", "setpriv", "grim", "wtype"})
        if (!installed(program)) {
            whyNot = std::string(program) + " is not installed (apt-get install sway grim wtype)";
            return nullptr;
        }
    std::unique_ptr<SwaySession> session(new SwaySession());
    char pattern[] = "/tmp/norvane-sway-XXXXXX";
    if (!mkdtemp(pattern)) {
        whyNot = "no runtime folder";
        return nullptr;
    }
    session->runtime = pattern;
    std::ofstream(session->runtime / "config")
        << "# Nothing but what the tests need.\n"
           "xwayland enable\n"
           "focus_on_window_activation focus\n"
           "default_border none\n"
           "output * background #303030 solid_color\n";
    if (chown(session->runtime.c_str(), nobody, nobody) != 0 || chmod(session->runtime.c_str(), 0700) != 0) {
        whyNot = "cannot hand the runtime folder to uid 65534";
        return nullptr;
    }
    if (!session->launch()) {
        whyNot = "sway did not start (see its output above)";
        return nullptr;
    }
    return session;
}

bool SwaySession::launch() {
    const std::string folder = runtime.string();
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  "env", "-i", "XDG_RUNTIME_DIR=" + folder, "HOME=" + folder,
                                  "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                  "PATH=/usr/bin:/bin", "sway", "-c", folder + "/config"};
    pid = e2e::start(argv);
    if (pid <= 0) return false;
    std::optional<std::filesystem::path> ipc;
    std::optional<std::filesystem::path> wayland;
    const bool up = waitFor([&] {
        ipc = firstMatching(runtime, "sway-ipc.", ".sock");
        wayland = firstMatching(runtime, "wayland-", "");
        return ipc && wayland;
    }, 15);
    if (!up) return false;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("WAYLAND_DISPLAY", wayland->filename().c_str(), 1);
    setenv("SWAYSOCK", ipc->c_str(), 1);
    // Two outputs side by side; the headless back end may start with one or none.
    for (int tries = 0; tries < 4; ++tries) {
        const auto outputs = message("-t get_outputs -r");
        if (!outputs) return false;
        size_t count = 0;
        for (size_t at = outputs->find("\"HEADLESS-"); at != std::string::npos; at = outputs->find("\"HEADLESS-", at + 1))
            ++count;
        if (count >= 2) break;
        message("create_output");
    }
    message("output HEADLESS-1 resolution 1024x768 position 0 0");
    message("output HEADLESS-2 resolution 1024x768 position 1024 0");
    // Without an input device the seat has no keyboard, and no window ever
    // gets the keyboard focus: a virtual keyboard stays for the session (the
    // keys themselves come from further wtype runs).
    keyboard = e2e::start({"wtype", "-s", "86400000", "-k", "Return"});
    return true;
}

SwaySession::~SwaySession() {
    stop();
    std::error_code error;
    std::filesystem::remove_all(runtime, error);
}

void SwaySession::stop() {
    if (keyboard > 0) e2e::stop(keyboard);
    keyboard = 0;
    if (pid > 0) e2e::stop(pid);
    pid = 0;
}

bool SwaySession::restart() {
    stop();
    return launch();
}

std::optional<std::string> SwaySession::message(const std::string& arguments) const {
    const char* socket = std::getenv("SWAYSOCK");
    if (!socket) return std::nullopt;
    return output("swaymsg -s '" + std::string(socket) + "' " + arguments + " 2>&1");
}

std::optional<std::string> SwaySession::xDisplay() const {
    const auto file = runtime / "x-display";
    // XWayland lets in only its own user's clients: this one (root) is added
    // from inside, before the display is named.
    message("exec 'xhost +si:localuser:root && echo $DISPLAY > " + file.string() + "'");
    std::optional<std::string> display;
    waitFor([&] {
        std::ifstream in(file);
        std::string line;
        if (std::getline(in, line) && !line.empty()) display = line;
        return display.has_value();
    }, 10);
    return display;
}

void SwaySession::screenshot(const std::filesystem::path& folder, const std::string& name) const {
    std::filesystem::create_directories(folder);
    output("grim '" + (folder / (name + ".png")).string() + "'");
}

}  // namespace norvane::e2e
