#pragma once
// What the blocking end-to-end tests do on the desktop around them: run
// programs (xdotool, xprop, test applications), wait while the main loop
// turns, find the shield and picker windows of this process, click their
// widgets with the real pointer and keep screenshots of each step.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane::e2e {

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> output(const std::string& command);
// Turns the main loop until `done` holds (checked every 50 ms) or time is up.
bool waitFor(const std::function<bool()>& done, double seconds = 20);
// Starts a program in the background; its process id.
int start(const std::vector<std::string>& argv);
void stop(int pid);

// This process's visible toplevel window with that title.
GtkWindow* visibleWindow(const std::string& title);
// The first widget under `root` of that type whose label (or own text) is `text`.
GtkWidget* findLabelled(GtkWidget* root, GType type, const std::string& text);
// Every label text under `root`, in widget order.
std::vector<std::string> labels(GtkWidget* root);
// A real pointer click on the middle of the widget, once its window is active.
void click(GtkWidget* widget);

// The X id of the first window of a class (WM_CLASS instance), or nothing.
std::optional<std::string> windowOfClass(const std::string& instance);
bool isIconified(const std::string& window);
std::string activeWindow();

// A private XDG data folder (returned; <it>/data/applications holds the
// test's desktop entries) beside the system's MIME data, icons and themes, and
// no other applications: sets XDG_DATA_HOME, XDG_DATA_DIRS, XDG_CONFIG_HOME.
std::filesystem::path privateDesktopFolders();

// Saves the whole screen as <folder>/<name>.png.
void screenshot(const std::filesystem::path& folder, const std::string& name);

}  // namespace norvane::e2e
