/*
 * Runs an AppBlocker inside the test process, on the real X11 workspace, with a session already
 * under way and a plain GTK window as the application's own. The constructor stores the state,
 * builds the blocker over it and raises that window. Tests then launch programs, whose process ids
 * are kept until the destructor stops them. The shield is examined from outside the blocker, by
 * searching GTK's toplevels for its title.
 */
#include "tests/e2e/blocking/DesktopBlocker.h"

#include <gdk/gdkx.h>

#include <sstream>

#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {

DesktopBlocker::DesktopBlocker() {
    BlockingState state;
    state.sessionOn = true;
    state.sessionActive = true;
    // The end is in seconds, one hour ahead, so the session does not run out during a short test.
    state.sessionEndsAt = secondsSince1970(clock.now()) + 3600;
    settings.setData(BlockingStore::key, *encodeBlockingState(state));
    ours = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(ours), "Norvane main");
    gtk_window_set_default_size(GTK_WINDOW(ours), 400, 300);
    // Without a workspace the blocker stays unset and the window is never shown.
    if (!workspace) return;
    blocker = AppBlocker::create({loop, clock, log, settings, *workspace, screens, scripts, days}, picker, filter,
                                 bridge, [this] { gtk_window_present(GTK_WINDOW(ours)); });
    bringOursToFront();
}

DesktopBlocker::~DesktopBlocker() {
    for (int pid : programs) stop(pid);
    // Goes before the window, which the blocker's callback presents.
    blocker.reset();
    gtk_widget_destroy(ours);
    // The shield's panels go on a later turn of the loop.
    waitFor([] { return false; }, 0.2);
}

bool DesktopBlocker::bringOursToFront() {
    gtk_widget_show_all(ours);
    gtk_window_present_with_time(GTK_WINDOW(ours), GDK_CURRENT_TIME);
    return waitFor([&] { return gtk_window_is_active(GTK_WINDOW(ours)); }, 10);
}

std::string DesktopBlocker::launch(const std::string& instance, const std::string& title,
                                   const std::vector<std::string>& options, const std::string& program) {
    std::vector<std::string> argv{program, instance, instance, title};
    argv.insert(argv.end(), options.begin(), options.end());
    programs.push_back(start(argv));
    std::optional<std::string> window;
    // A timeout is not reported here: the caller gets "0", and the process is still stopped at the
    // end.
    waitFor([&] { return (window = windowOfClass(instance)).has_value(); });
    return window.value_or("0");
}

std::vector<std::string> DesktopBlocker::windowsOf(const std::string& instance) {
    std::vector<std::string> out;
    // The anchors make the match exact: "tool" does not find "tool-2". Iconified windows are found
    // too, and a failed command gives an empty list.
    std::istringstream ids(output("xdotool search --classname '^" + instance + "$'").value_or(""));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty()) out.push_back(id);
    return out;
}

std::optional<std::string> DesktopBlocker::shieldHeading() const {
    GList* all = gtk_window_list_toplevels();
    std::optional<std::string> heading;
    for (GList* it = all; it; it = it->next) {
        auto* window = GTK_WIDGET(it->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(window));
        if (!title || std::string(title) != "Norvane shield" || !gtk_widget_get_mapped(window)) continue;
        const auto texts = labels(window);
        // Panels without labels are passed over, so a bare one cannot replace the heading.
        if (!texts.empty()) heading = texts.front();
    }
    g_list_free(all);
    return heading;
}

bool DesktopBlocker::shieldHasKeyboard() const {
    GList* all = gtk_window_list_toplevels();
    bool active = false;
    for (GList* it = all; it; it = it->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
        if (title && std::string(title) == "Norvane shield" && gtk_window_is_active(GTK_WINDOW(it->data))) active = true;
    }
    g_list_free(all);
    return active;
}

std::vector<unsigned long> DesktopBlocker::shieldWindows() {
    std::vector<unsigned long> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
        auto* window = GTK_WIDGET(it->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(window));
        // Only a mapped panel is sure to have the GDK window its X id is read from.
        if (title && std::string(title) == "Norvane shield" && gtk_widget_get_mapped(window))
            out.push_back(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    }
    g_list_free(all);
    return out;
}

}  // namespace norvane::e2e
