// Blocking on the real desktop, measured on Xvfb with openbox (run it under
// tests/e2e/run-under-x.sh):
// - a blocked application asked to the front until the blocker has decided
//   (the window manager's and the X server's part included), the decision
//   alone (identifying the window and running the shield decision), and until
//   the shield is mapped and painted: median and p95 over 50 activations;
// - the picker opened over 500 desktop entries until its dialog has painted.
// Prints the figures; a program rather than a Google Benchmark because every
// sample waits on the X server and the window manager.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/blocking/AppBlocker.h"
#include "app/blocking/AppPicker.h"
#include "platform/linux/shell/GtkMainWindow.h"
#include "platform/linux/shell/GtkPickerSheets.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/desktop/x11/X11Workspace.h"
#include "bench/DesktopBenchSupport.h"
#include "tests/e2e/blocking/DesktopHarness.h"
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
    std::string lastApp;
};

std::filesystem::path makeFolder() {
    const auto home = e2e::privateDesktopFolders();
    const auto entry = [&](const std::string& id, const std::string& name, const std::string& wmClass) {
        std::ofstream(home / "data/applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << NORVANE_TEST_WINDOW << " " << wmClass
            << "\nIcon=text-editor\nStartupWMClass=" << wmClass << "\n";
    };
    entry("org.example.Blocked", "Blocked", "bench-blocked");
    entry("org.example.Allowed", "Allowed", "bench-allowed");
    for (int i = 0; i < 498; ++i) entry("org.example.App" + std::to_string(i), "Application " + std::to_string(i), "app" + std::to_string(i));
    return home;
}

void activate(const std::string& window) { e2e::output("xdotool windowactivate " + window); }

GtkWidget* paintedShield(bool* painted) {
    GtkWidget* found = GTK_WIDGET(e2e::visibleWindow("Norvane shield"));
    if (found) g_signal_connect_after(found, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
                                          *static_cast<bool*>(flag) = true;
                                          return FALSE;
                                      }), painted);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const auto home = makeFolder();
    gtk_init(&argc, &argv);
    const int openbox = e2e::start({"openbox", "--sm-disable"});
    e2e::waitFor([] {
        const auto check = e2e::output("xprop -root _NET_SUPPORTING_WM_CHECK");
        return check && check->find("window id") != std::string::npos;
    });

    GlibMainLoop loop;
    SystemClock clock;
    CaptureLog log;
    MemorySettingsStore settings;
    auto x11 = X11Workspace::connect(log);
    if (!x11) return 1;
    TimedWorkspace workspace(*x11);
    GtkShieldScreens screens;
    bench::SessionBlocker blocking(loop, clock, log, settings, workspace, screens, "org.example.Allowed");
    auto& blocker = blocking.blocker;

    std::vector<int> programs{e2e::start({NORVANE_TEST_WINDOW, "bench-blocked", "bench-blocked", "Blocked"}),
                              e2e::start({NORVANE_TEST_WINDOW, "bench-allowed", "bench-allowed", "Allowed"})};
    std::optional<std::string> blocked, allowed;
    e2e::waitFor([&] { return (blocked = e2e::windowOfClass("bench-blocked")) && (allowed = e2e::windowOfClass("bench-allowed")); });
    if (!blocked || !allowed) return 1;

    std::vector<double> toDecision, decision, toPainted, naming;
    for (int i = 0; i < 52; ++i) {
        activate(*allowed);
        if (!e2e::waitFor([&] { return !blocker->shield().isShown() && workspace.lastApp == "org.example.Allowed"; }, 30))
            return std::fprintf(stderr, "the allowed application never came to the front (last: %s)\n", workspace.lastApp.c_str()), 1;
        // What the workspace does for every front change before the blocker
        // hears of it: the client list, the windows' types and states in one
        // round trip, and the front window's application, named once for the
        // window's life.
        const auto askedFront = Stopwatch::now();
        const auto front = x11->frontmostApplication();
        const auto named = Stopwatch::now();
        if (!front || front->bundleIdentifier != "org.example.Allowed") return std::fprintf(stderr, "front misnamed\n"), 1;
        if (i >= 2) naming.push_back(milliseconds(named - askedFront));
        bool painted = false;
        const auto start = Stopwatch::now();
        // Sent over the bench's own connection would be faster; xdotool is a
        // process start, so the request time is taken when it has returned.
        activate(*blocked);
        const auto requested = Stopwatch::now();
        if (!e2e::waitFor([&] { return blocker->shield().isShown(); }, 10))
            return std::fprintf(stderr, "no shield\n"), 1;
        const auto decided = workspace.decided;
        const auto decisionTime = workspace.decision;
        paintedShield(&painted);
        e2e::waitFor([&] { return painted; }, 10);
        const auto done = Stopwatch::now();
        (void)start;
        if (i < 2) continue;  // warm-up: fonts, styles and icon caches
        toDecision.push_back(milliseconds(decided - requested));
        decision.push_back(milliseconds(decisionTime));
        toPainted.push_back(milliseconds(done - requested));
    }
    printFigures("activation request -> blocker's decision", toDecision);
    printFigures("decision alone (identify window, shield, hide request)", decision);
    printFigures("activation request -> shield mapped and painted", toPainted);
    printFigures("naming the front application (identity cached)", naming);
    std::fflush(stdout);

    // The picker over 500 entries: scan, build and paint the dialog.
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_application_register(G_APPLICATION(application), nullptr, nullptr);
    auto window = std::make_unique<GtkMainWindow>(application, gtk_label_new("main"), MainWindow::Spec{});
    window->present();
    GtkPickerSheets sheets;
    MainWindow* mainWindow = window.get();
    AppPicker picker([mainWindow] { return mainWindow; }, sheets, blocking.folders, loop);
    std::vector<double> openings;
    for (int i = 0; i < 12; ++i) {
        bool answered = false;
        const auto start = Stopwatch::now();
        picker.pick("Apps", AppPicker::Content::both, {}, false, [] {},
                    [&](std::optional<AppPicker::Choice>) { answered = true; });
        bool painted = false;
        // Found before it is mapped, so that its first paint is seen.
        GtkWidget* dialog = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
            if (title && std::string(title) == "Apps" && GTK_WIDGET(it->data) != GTK_WIDGET(window->gtkWindow()))
                dialog = GTK_WIDGET(it->data);
        }
        g_list_free(all);
        if (dialog)
            g_signal_connect_after(dialog, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
                                       *static_cast<bool*>(flag) = true;
                                       return FALSE;
                                   }), &painted);
        e2e::waitFor([&] { return painted; }, 10);
        const auto shown = Stopwatch::now();
        e2e::output("xdotool key Escape");
        e2e::waitFor([&] { return answered; }, 10);
        e2e::waitFor([] { return false; }, 0.1);
        if (i >= 2) openings.push_back(milliseconds(shown - start));
    }
    printFigures("picker with 500 desktop entries: call -> dialog painted", openings);

    for (int pid : programs) e2e::stop(pid);
    e2e::stop(openbox);
    std::filesystem::remove_all(home);
    return 0;
}
