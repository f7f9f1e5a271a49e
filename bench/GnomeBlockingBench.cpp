// Blocking on GNOME Shell through our extension, measured on a headless
// Shell (run it as tests/e2e/gnome/run-under-gnome-shell.sh
// build/share/norvane/gnome-shell-extension norvane@wrenfield.com
// build/bin/norvane_gnome_bench):
// - a blocked window activated in the Shell until the Shell has painted the
//   first frame with the shield on it (the extension says so when the Shell
//   runs with its test hooks), median and p95 over 50 activations;
// - the front window's news arriving in this process until the blocker has
//   decided (naming the window from the identity cache, shield and hide
//   requests sent): our part.
// Prints the figures; a program rather than a Google Benchmark because every
// sample waits on the Shell.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/blocking/AppBlocker.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/gnome/GnomeShieldScreens.h"
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "bench/DesktopBenchSupport.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/gnome/GnomeSession.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace {

using namespace norvane;
using bench::milliseconds;
using bench::printFigures;
using bench::Stopwatch;

// Passes everything through and notes when the blocker has decided.
class TimedWorkspace final : public bench::PassThroughWorkspace {
public:
    explicit TimedWorkspace(Workspace& inner) : PassThroughWorkspace(inner) {}
    void setActivationObserver(std::function<void(const RunningApplication&)> observer) override {
        inner.setActivationObserver([this, observer](const RunningApplication& app) {
            observer(app);
            decided = Stopwatch::now();
            lastApp = app.bundleIdentifier.value_or("");
        });
    }
    Stopwatch::time_point decided;
    std::string lastApp;
};

}  // namespace

int main() {
    e2e::GnomeSession session;
    e2e::GnomeSession::installEntry("org.example.Blocked", "Blocked");
    e2e::GnomeSession::installEntry("org.example.Allowed", "Allowed");

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    auto bus = GnomeShellBus::connect();
    if (!bus) return 1;
    // Heard before the workspace hears it: when the front window's news came.
    Stopwatch::time_point heard;
    Stopwatch::time_point painted;
    bus->listen([&](const std::string& signal, GVariant*) {
        if (signal == "FocusChanged") heard = Stopwatch::now();
        if (signal == "PanelPainted") painted = Stopwatch::now();
    }, {});
    GnomeWorkspace gnome(bus, log, std::nullopt);
    if (gnome.reach() != DesktopReach::tracked) return std::fprintf(stderr, "the extension does not answer\n"), 1;
    TimedWorkspace workspace(gnome);
    GnomeShieldScreens screens(bus);
    bench::SessionBlocker blocking(loop, clock, log, settings, workspace, screens, "org.example.Allowed");
    auto& blocker = blocking.blocker;

    if (!session.launch("org.example.Blocked", "Blocked") || !session.launch("org.example.Allowed", "Allowed"))
        return std::fprintf(stderr, "the test windows never showed\n"), 1;
    const auto blocked = session.windowOf("org.example.Blocked")->id;
    const auto allowed = session.windowOf("org.example.Allowed")->id;

    std::vector<double> toPainted, decision;
    for (int i = 0; i < 52; ++i) {
        // Escape lifts the shield (the modal panel holds the keys), then the
        // allowed window comes to the front.
        if (blocker->shield().isShown()) session.key(0xff1b);
        session.activate(allowed);
        if (!e2e::waitFor([&] {
                const auto focused = session.focusedWindow();
                return !blocker->shield().isShown() && focused && focused->id == allowed &&
                       workspace.lastApp == "org.example.Allowed";
            }, 30))
            return std::fprintf(stderr, "the allowed window never came to the front (last: %s)\n",
                                workspace.lastApp.c_str()), 1;
        painted = {};
        const auto start = Stopwatch::now();
        session.activate(blocked);
        if (!e2e::waitFor([&] { return painted != Stopwatch::time_point{}; }, 10))
            return std::fprintf(stderr, "no shield painted\n"), 1;
        if (i < 2) continue;  // warm-up: fonts, styles, the first naming
        toPainted.push_back(milliseconds(painted - start));
        decision.push_back(milliseconds(workspace.decided - heard));
    }
    printFigures("blocked window activated -> Shell painted the shield", toPainted);
    printFigures("front window's news -> blocker's decision (cached name)", decision);
    std::printf("windows named: %u (the rest from the cache)\n", gnome.namings());
    return 0;
}
