// Blocking on a headless KWin (Wayland, software rendering), measured with our
// KWin script and the layer-shell shield; run it under
// tests/e2e/kwin/run-with-kwin.sh (a private session bus):
// - a blocked application asked to the front (through our script, as the
//   blocker's own activate does) until the blocker has decided and shown the
//   shield's panels (mapped; their first frame is not timed here): median and
//   p95 over 50 activations;
// - our part of a front change: naming the window from the identity cache
//   (frontmostApplication) and the blocker's decision alone.
// Prints the figures; a program rather than a Google Benchmark because every
// sample waits on KWin.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/blocking/AppBlocker.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/desktop/kwin/KWinWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "bench/DesktopBenchSupport.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/kwin/HeadlessKWin.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace {

using namespace norvane;
using bench::milliseconds;
using bench::printFigures;
using bench::Stopwatch;

// Passes everything through and times the blocker's decision at each activation.
class TimedWorkspace final : public bench::PassThroughWorkspace {
public:
    explicit TimedWorkspace(KWinWorkspace& inner) : PassThroughWorkspace(inner) {}
    void setActivationObserver(std::function<void(const RunningApplication&)> observer) override {
        inner.setActivationObserver([this, observer](const RunningApplication& app) {
            // What the workspace did before telling: the front window named
            // (from the cache once the window is known).
            const auto named = Stopwatch::now();
            (void)inner.frontmostApplication();
            const auto start = Stopwatch::now();
            observer(app);
            // Our own windows (the shield's panel taking the keyboard) are
            // told of too; only the others' decisions are timed.
            if (app.bundleIdentifier == "com.wrenfield.app") return;
            const auto end = Stopwatch::now();
            lastApp = app.bundleIdentifier.value_or("");
            if (!armed || lastApp != "org.example.Blocked") return;
            armed = false;  // the first decision after the request
            naming = start - named;
            decided = end;
            decision = decided - start;
        });
    }
    Stopwatch::time_point decided;
    Stopwatch::duration decision{};
    Stopwatch::duration naming{};
    std::string lastApp;
    bool armed = false;
};

}  // namespace

int main() {
    if (!e2e::HeadlessKWin::installed()) return std::fprintf(stderr, "kwin_wayland is not installed\n"), 77;
    const auto home = e2e::privateDesktopFolders();
    for (const char* id : {"org.example.Blocked", "org.example.Allowed"})
        std::ofstream(home / "data/applications" / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=norvane_test_toplevel\n";
    e2e::HeadlessKWin kwin(home / "kwin");
    if (!kwin.start()) return std::fprintf(stderr, "KWin did not start:\n%s\n", kwin.log().c_str()), 1;
    setenv("GDK_BACKEND", "wayland", 1);
    g_set_prgname("com.wrenfield.app");
    if (!gtk_init_check(nullptr, nullptr)) return 1;

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    auto kwinWorkspace = KWinWorkspace::connect(log, NORVANE_KWIN_SCRIPT, {}, e2e::headlessKWinOptions());
    if (!kwinWorkspace) return 1;
    TimedWorkspace workspace(*kwinWorkspace);
    GtkShieldScreens screens;
    bench::SessionBlocker blocking(loop, clock, log, settings, workspace, screens, "org.example.Allowed");
    auto& blocker = blocking.blocker;

    std::vector<int> programs{e2e::start({NORVANE_TEST_TOPLEVEL, "org.example.Allowed", "Allowed"}),
                              e2e::start({NORVANE_TEST_TOPLEVEL, "org.example.Blocked", "Blocked"})};
    std::optional<RunningApplication> blocked, allowed;
    e2e::waitFor([&] {
        const auto b = workspace.runningApplications("org.example.Blocked");
        const auto a = workspace.runningApplications("org.example.Allowed");
        if (!b.empty()) blocked = b.front();
        if (!a.empty()) allowed = a.front();
        return blocked && allowed;
    });
    if (!blocked || !allowed) return std::fprintf(stderr, "the test windows never showed\n"), 1;

    std::vector<double> toDecision, decision, naming;
    for (int i = 0; i < 52; ++i) {
        workspace.activate(*allowed);
        if (!e2e::waitFor([&] { return !blocker->shield().isShown() && workspace.lastApp == "org.example.Allowed"; }, 30))
            return std::fprintf(stderr, "the allowed application never came to the front\n"), 1;
        workspace.armed = true;
        const auto requested = Stopwatch::now();
        workspace.activate(*blocked);
        if (!e2e::waitFor([&] { return blocker->shield().isShown() && !workspace.armed; }, 10))
            return std::fprintf(stderr, "no shield\n"), 1;
        const auto decided = workspace.decided;
        const auto decisionTime = workspace.decision;
        const auto namingTime = workspace.naming;
        if (i < 2) continue;  // warm-up: fonts, styles
        toDecision.push_back(milliseconds(decided - requested));
        decision.push_back(milliseconds(decisionTime));
        naming.push_back(milliseconds(namingTime));
    }
    printFigures("KWin: activation request -> blocker's decision", toDecision);
    printFigures("KWin: front window named from the identity cache", naming);
    printFigures("KWin: decision alone (panels shown, hide request)", decision);
    // The two applications' windows once each; every shield shown is new
    // panels, new windows of ours, named when KWin makes the keyboard's active.
    std::printf("KWin: windows named in all: %u\n", kwinWorkspace->namings());
    std::fflush(stdout);
    blocker.reset();
    for (int pid : programs) e2e::stop(pid);
    return 0;
}
