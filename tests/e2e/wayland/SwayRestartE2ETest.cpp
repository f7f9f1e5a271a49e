// The wlroots workspace outlives its compositor: sway ends and another
// starts on the same Wayland socket name (as a restart does), and the
// workspace, logging the loss once, follows the new one's toplevels and finds
// the new sway's IPC socket for their pids. No GTK here: a GTK program on
// that display would end with the compositor. Exits 77 without sway.
#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/linux/desktop/wlroots/WlrootsWorkspace.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/wayland/SwaySession.h"
#include "tests/fakes/CaptureLog.h"

using namespace norvane;
using namespace norvane::e2e;

namespace {

int failures = 0;

size_t linesWith(const CaptureLog& log, const std::string& text) {
    size_t n = 0;
    for (const auto& message : log.messages())
        if (message.find(text) != std::string::npos) ++n;
    return n;
}

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

}  // namespace

int main() {
    std::string whyNot;
    auto sway = SwaySession::start(whyNot);
    if (!sway) {
        std::fprintf(stderr, "SKIPPED: %s\n", whyNot.c_str());
        return 77;
    }
    unsetenv("DISPLAY");
    CaptureLog log;
    auto workspace = WlrootsWorkspace::connect(log);
    check(workspace != nullptr, "the workspace connects");
    if (!workspace) return 1;
    std::vector<RunningApplication> heard;
    workspace->setActivationObserver([&](const RunningApplication& app) { heard.push_back(app); });
    const auto heardOf = [&](int pid) {
        for (const auto& app : heard)
            if (app.processId == pid) return true;
        return false;
    };

    const int first = start({NORVANE_TEST_TOPLEVEL, "org.example.First", "Before"});
    check(waitFor([&] { return heardOf(first); }), "a toplevel of the first sway is heard, with its pid");

    const auto oldSocket = std::string(std::getenv("SWAYSOCK"));
    const bool restarted = sway->restart();
    check(restarted, "sway starts again");
    stop(first);  // it lost its compositor
    // The workspace keeps the old SWAYSOCK, as a program started before the restart would.
    setenv("SWAYSOCK", oldSocket.c_str(), 1);
    check(waitFor([&] { return linesWith(log, "answers again") > 0; }, 15), "the workspace reconnects");
    check(linesWith(log, "went away") == 1, "the loss is logged once");

    heard.clear();
    const int second = start({NORVANE_TEST_TOPLEVEL, "org.example.Second", "After"});
    check(waitFor([&] { return heardOf(second); }), "a toplevel of the new sway is heard, with its pid from the new IPC socket");
    const auto front = workspace->frontmostApplication();
    check(front && front->processId == second, "the new front application is known");
    stop(second);
    workspace.reset();
    return failures == 0 ? 0 : 1;
}
