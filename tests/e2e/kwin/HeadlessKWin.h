#pragma once
// KWin on Wayland for the tests: a plain copy of kwin_wayland (the installed
// one carries a file capability some containers refuse to execute) on a
// virtual back end with two outputs, software rendering, XWayland, in a
// private runtime folder, on the session bus the test runs on (a private
// one: see run-with-kwin.sh). Screenshots and window management are allowed
// to every client, as the tests need.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/linux/desktop/kwin/KWinScriptLink.h"

namespace norvane::e2e {

// Our script's link to this copy of KWin: a copy in a folder of the test's is
// not the installed (root's) program, so it is followed by its name alone.
inline KWinScriptOptions headlessKWinOptions() {
    KWinScriptOptions options;
    options.programs = {{"kwin_wayland"}, /*vouchedOnly=*/false};
    return options;
}

class HeadlessKWin {
public:
    // Whether kwin_wayland is installed at all.
    static bool installed();
    explicit HeadlessKWin(std::filesystem::path folder);
    ~HeadlessKWin();
    HeadlessKWin(const HeadlessKWin&) = delete;
    HeadlessKWin& operator=(const HeadlessKWin&) = delete;

    // Starts it and waits (up to 15 s) for its Wayland socket, its X display
    // and its name on the bus; sets WAYLAND_DISPLAY, DISPLAY and
    // XDG_RUNTIME_DIR for this process and the programs it starts.
    bool start();
    // Ends it as a crash would (SIGKILL), or politely; waits until it is gone.
    void stop(bool crash = false);
    [[nodiscard]] bool running() const { return pid > 0; }
    [[nodiscard]] std::string log() const;

    static constexpr int outputWidth = 1024;
    static constexpr int outputHeight = 768;

private:
    std::filesystem::path folder;
    pid_t pid = 0;
    unsigned starts = 0;
};

// Whether a name has an owner on the session bus.
bool ownedOnBus(const std::string& name);

}  // namespace norvane::e2e
