#include "tests/e2e/blocking/DesktopHarness.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>

namespace norvane::e2e {

std::optional<std::string> output(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 512> buffer{};
    while (const size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    const int status = pclose(pipe.release());
    if (status != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    // Wakes the loop so that conditions outside this process are seen too.
    const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = done();
    while (!ok && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

int start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr)) return 0;
    return pid;
}

void stop(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

GtkWindow* visibleWindow(const std::string& title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = all; it && !found; it = it->next) {
        auto* window = GTK_WINDOW(it->data);
        const char* text = gtk_window_get_title(window);
        if (text && title == text && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
    }
    g_list_free(all);
    return found;
}

namespace {

void walk(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
    if (!visit(widget)) return;
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it; it = it->next) walk(GTK_WIDGET(it->data), visit);
    g_list_free(children);
}

}  // namespace

std::vector<std::string> labels(GtkWidget* root) {
    std::vector<std::string> out;
    walk(root, [&](GtkWidget* widget) {
        if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        return true;
    });
    return out;
}

GtkWidget* findLabelled(GtkWidget* root, GType type, const std::string& text) {
    GtkWidget* found = nullptr;
    walk(root, [&](GtkWidget* widget) {
        if (found) return false;
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) {
            for (const auto& label : labels(widget))
                if (label == text) found = widget;
            if (GTK_IS_ENTRY(widget)) {
                const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
                if (placeholder && text == placeholder) found = widget;
            }
        }
        return !found;
    });
    return found;
}

void click(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    // A window the manager has just mapped may still be moving into place;
    // once it has the keyboard, it is where it will stay.
    waitFor([&] { return gtk_window_is_active(GTK_WINDOW(top)); }, 5);
    int x = 0, y = 0, originX = 0, originY = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    GtkAllocation area;
    gtk_widget_get_allocation(widget, &area);
    const auto command = "xdotool mousemove --sync " + std::to_string(originX + x + area.width / 2) + " " +
                         std::to_string(originY + y + area.height / 2) + " click 1";
    output(command);
}

std::optional<std::string> windowOfClass(const std::string& instance) {
    auto ids = output("xdotool search --classname '^" + instance + "$'");
    if (!ids || ids->empty()) return std::nullopt;
    return ids->substr(0, ids->find('\n'));
}

bool isIconified(const std::string& window) {
    const auto state = output("xprop -id " + window + " _NET_WM_STATE");
    return state && state->find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

std::string activeWindow() { return output("xdotool getactivewindow").value_or(""); }

std::filesystem::path privateDesktopFolders() {
    char pattern[] = "/tmp/norvane-desktop-XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    std::filesystem::create_directories(home / "data/applications");
    std::filesystem::create_directories(home / "system");
    // GTK needs the MIME data and icons to load its images, openbox a theme.
    for (const char* shared : {"mime", "icons", "glib-2.0", "themes"})
        if (std::filesystem::exists(std::filesystem::path("/usr/share") / shared))
            std::filesystem::create_directory_symlink(std::filesystem::path("/usr/share") / shared, home / "system" / shared);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    return home;
}

void screenshot(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!image) return;
    gdk_pixbuf_save(image, (folder / (name + ".png")).c_str(), "png", nullptr, nullptr);
    g_object_unref(image);
}

}  // namespace norvane::e2e
