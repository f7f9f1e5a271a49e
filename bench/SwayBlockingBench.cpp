// Blocking on a headless sway (started by the bench itself, two outputs),
// measured like the X11 desktop bench: a blocked toplevel asked to the front
// (swaymsg focus) until the blocker has decided (sway's part included), the
// decision alone (the front application named from the identity cache, the
// shield decision, the scratchpad move through sway's IPC), the naming alone,
// and until the layer-shell shield is painted: median and p95 over 50
// activations. Run it inside a session bus: dbus-run-session -- <bench>.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/blocking/AppBlocker.h"
#include "app/blocking/AppPicker.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/desktop/wlroots/WlrootsWorkspace.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "bench/DesktopBenchSupport.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/wayland/SwaySession.h"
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
    explicit TimedWorkspace(Workspace& inner) : PassThroughWorkspace(inner) {}
    bool hide(const RunningApplication& app) override {
        const auto start = Stopwatch::now();
        const bool hid = inner.hide(app);
        hiding = Stopwatch::now() - start;
        return hid;
    }
    void setActivationObserver(std::function<void(const RunningApplication&)> observer) override {
        inner.setActivationObserver([this, observer](const RunningApplication& app) {
            const auto start = Stopwatch::now();
            observer(app);
            decided = Stopwatch::now();
            decision = decided - start;
            lastApp = app.bundleIdentifier.value_or("");
        });
    }
    Stopwatch::time_point decided;
    Stopwatch::duration decision{};
    Stopwatch::duration hiding{};
    std::string lastApp;
};

// Each application its own program, named by its entry's Exec.
std::filesystem::path makeFolder() {
    const auto home = e2e::privateDesktopFolders();
    std::filesystem::create_directories(home / "bin");
    for (const char* id : {"org.example.Blocked", "org.example.Allowed"}) {
        std::filesystem::copy_file(NORVANE_TEST_TOPLEVEL, home / "bin" / id);
        std::ofstream(home / "data/applications" / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << (home / "bin" / id).string()
            << "\nIcon=text-editor\n";
    }
    return home;
}

// When a shield panel's frame clock last painted.
Stopwatch::time_point shieldDrawn;

void focus(int pid) { e2e::output("swaymsg '[pid=" + std::to_string(pid) + "] focus' >/dev/null"); }

}  // namespace

int main(int argc, char** argv) {
    std::string whyNot;
    auto sway = e2e::SwaySession::start(whyNot);
    if (!sway) return std::fprintf(stderr, "SKIPPED: %s\n", whyNot.c_str()), 77;
    const auto home = makeFolder();
    unsetenv("DISPLAY");
    setenv("GDK_BACKEND", "wayland", 1);
    gtk_init(&argc, &argv);

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    auto wlroots = WlrootsWorkspace::connect(log);
    if (!wlroots) return std::fprintf(stderr, "no foreign-toplevel manager\n"), 1;
    TimedWorkspace workspace(*wlroots);
    GtkShieldScreens screens;
    bench::SessionBlocker blocking(loop, clock, log, settings, workspace, screens, "org.example.Allowed");
    auto& blocker = blocking.blocker;

    const int allowed = e2e::start({(home / "bin/org.example.Allowed").string(), "org.example.Allowed", "Allowed"});
    const int blocked = e2e::start({(home / "bin/org.example.Blocked").string(), "org.example.Blocked", "Blocked"});
    if (!e2e::waitFor([&] { return blocker->shield().isShown(); }, 15)) return std::fprintf(stderr, "no first shield\n"), 1;

    std::vector<double> toDecision, decision, hiding, naming, toPainted;
    for (int i = 0; i < 52; ++i) {
        // Escape ("Back to Norvane"): the shield goes, the blocked toplevel
        // stays in the scratchpad and the allowed one has sway's focus.
        if (!e2e::waitFor([&] {
                GtkWindow* panel = e2e::visibleWindow("Norvane shield");
                return panel && gtk_window_is_active(panel);
            }, 10))
            return std::fprintf(stderr, "the shield never got the keyboard\n"), 1;
        e2e::output("wtype -k Escape");
        if (!e2e::waitFor([&] { return !blocker->shield().isShown(); }, 10))
            return std::fprintf(stderr, "Escape left the shield\n"), 1;
        // swaymsg is a process start: the request time is taken once it has returned.
        focus(blocked);
        const auto requested = Stopwatch::now();
        if (!e2e::waitFor([&] { return blocker->shield().isShown(); }, 10)) return std::fprintf(stderr, "no shield\n"), 1;
        const auto decided = workspace.decided;
        const auto decisionTime = workspace.decision;
        const auto hidingTime = workspace.hiding;
        const auto nameStart = Stopwatch::now();
        const auto front = wlroots->frontmostApplication();
        const auto named = Stopwatch::now() - nameStart;
        // The panels' frame clock paints once the compositor has configured
        // the new surfaces.
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            if (!title || std::string(title) != "Norvane shield" || !gtk_widget_get_mapped(GTK_WIDGET(it->data))) continue;
            if (auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(it->data)))
                g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                    shieldDrawn = Stopwatch::now();
                }), nullptr);
        }
        g_list_free(all);
        if (!e2e::waitFor([&] { return shieldDrawn > requested; }, 10)) return std::fprintf(stderr, "never drawn\n"), 1;
        const auto done = shieldDrawn;
        if (i < 2) continue;  // warm-up: fonts, styles, the first naming of each toplevel
        toDecision.push_back(milliseconds(decided - requested));
        decision.push_back(milliseconds(decisionTime));
        hiding.push_back(milliseconds(hidingTime));
        if (front) naming.push_back(milliseconds(named));
        toPainted.push_back(milliseconds(done - requested));
    }
    printFigures("sway: activation request -> blocker's decision", toDecision);
    printFigures("sway: decision alone (name from cache, shield, scratchpad move)", decision);
    printFigures("sway: of it, the hide (scratchpad move, sway IPC round trip)", hiding);
    printFigures("sway: front application named (identity cache)", naming);
    printFigures("sway: activation request -> shield painted", toPainted);
    std::printf("toplevels named: %u (once each; every other activation from the cache)\n", wlroots->namings());
    std::fflush(stdout);
    e2e::stop(allowed);
    e2e::stop(blocked);
    blocker.reset();
    std::filesystem::remove_all(home);
    return 0;
}
