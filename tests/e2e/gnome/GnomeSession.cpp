/*
 * Drives a running GNOME Shell from a test through blocking calls on the session bus. Questions
 * about panels and windows go through callShell to the extension's interface, and the replies are
 * unpacked into plain structs; a failed call turns into an empty result, not an error. Key presses
 * go to Mutter instead, over a remote desktop session that the first key opens and later keys
 * share. Started programs and that session are remembered in the object, and its destructor ends
 * both before it lets go of the bus.
 */
#include "tests/e2e/gnome/GnomeSession.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {
namespace {

// Serves as both the bus name and the interface name in the calls below.
constexpr const char* remoteDesktop = "org.gnome.Mutter.RemoteDesktop";

// Waits up to 10 s. GDBus checks the reply against type, so an error, a timeout and a reply of
// another shape all come back as null with the reason dropped; callers that read the reply must
// test it first. A floating parameters value is consumed by the call.
GVariantPtr callShell(GDBusConnection* bus, const char* method, GVariant* parameters, const char* type) {
    return GVariantPtr(g_dbus_connection_call_sync(bus, GnomeShellBus::shellName, GnomeShellBus::objectPath,
                                                   GnomeShellBus::interfaceName, method, parameters,
                                                   G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                   nullptr));
}

std::string testHome() {
    const char* home = std::getenv("NORVANE_TEST_HOME");
    return home ? home : "/tmp";
}

}  // namespace

// Takes a reference to the process's shared session bus connection, which the destructor gives
// back.
GnomeSession::GnomeSession() : bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}

GnomeSession::~GnomeSession() {
    // The list is public, so pids a test adds itself are stopped here as well as those from
    // launch().
    for (int pid : programs) stop(pid);
    if (!remoteSession.empty())
        g_dbus_connection_call_sync(bus, remoteDesktop, remoteSession.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                    "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
}

std::vector<ShownPanel> GnomeSession::shownPanels() const {
    std::vector<ShownPanel> out;
    auto reply = callShell(bus, "ShownPanels", nullptr, "(a(sbas))");
    // An unreachable Shell therefore looks the same as one that shows no panels.
    if (!reply) return out;
    GVariantIter* panels = nullptr;
    g_variant_get(reply.get(), "(a(sbas))", &panels);
    const char* monitor = nullptr;
    gboolean key = FALSE;
    GVariantIter* texts = nullptr;
    // The & in the format borrows the monitor name from reply, which must outlive the loop;
    // ShownPanel makes its own copy. The inner array comes as a new iterator on each round, and
    // g_variant_iter_next does not free it, hence the free below.
    while (g_variant_iter_next(panels, "(&sbas)", &monitor, &key, &texts)) {
        ShownPanel panel{monitor, static_cast<bool>(key), {}};
        const char* text = nullptr;
        while (g_variant_iter_next(texts, "&s", &text)) panel.texts.push_back(text);
        g_variant_iter_free(texts);
        out.push_back(std::move(panel));
    }
    g_variant_iter_free(panels);
    return out;
}

std::optional<std::string> GnomeSession::shieldHeading() const {
    // Panels without the keyboard are passed over, as is a key panel without texts, so the result
    // is the first text of the first panel that has both.
    for (const auto& panel : shownPanels())
        if (panel.key && !panel.texts.empty()) return panel.texts.front();
    return std::nullopt;
}

std::vector<ShellWindow> GnomeSession::windows() const {
    std::vector<ShellWindow> out;
    auto reply = callShell(bus, "Windows", nullptr, "(a(tsub))");
    if (!reply) return out;
    GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        GVariantPtr item(g_variant_get_child_value(list.get(), i));
        out.push_back(shellWindowFrom(item.get()));
    }
    return out;
}

std::optional<ShellWindow> GnomeSession::focusedWindow() const {
    auto reply = callShell(bus, "FocusedWindow", nullptr, "((tsub))");
    if (!reply) return std::nullopt;
    GVariantPtr window(g_variant_get_child_value(reply.get(), 0));
    auto focused = shellWindowFrom(window.get());
    // The reply type always carries a window, so id 0 is how "nothing has the focus" arrives.
    if (focused.id == 0) return std::nullopt;
    return focused;
}

std::optional<ShellWindow> GnomeSession::windowOf(const std::string& appId) const {
    // With several windows of one application, the first in the Shell's order wins.
    for (const auto& window : windows())
        if (window.appId == appId) return window;
    return std::nullopt;
}

void GnomeSession::activate(uint64_t window) const {
    // The cast matters because g_variant_new reads its arguments as varargs, and "t" takes exactly
    // 64 bits. The boolean answer is dropped; a test that needs to know looks at focusedWindow()
    // afterwards.
    callShell(bus, "Activate", g_variant_new("(t)", static_cast<guint64>(window)), "(b)");
}

bool GnomeSession::screenshot(const std::filesystem::path& folder, const std::string& name) const {
    std::filesystem::create_directories(folder);
    // Let the Shell paint what changed last.
    waitFor([] { return false; }, 0.3);
    auto reply = callShell(bus, "Screenshot", g_variant_new("(s)", (folder / (name + ".png")).c_str()), "(b)");
    // Stays FALSE when no reply comes, so a failed call reports as a failed screenshot.
    gboolean ok = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &ok);
    return ok;
}

void GnomeSession::key(unsigned keysym) {
    // The session is opened once and its path kept, so later keys skip straight to the
    // notifications.
    if (remoteSession.empty()) {
        GVariantPtr created(g_dbus_connection_call_sync(bus, remoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                                        remoteDesktop, "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        // The key is dropped without a word; as the path is still empty, the next key tries to
        // create the session again.
        if (!created) return;
        const char* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        // Copied because path points into created, which is released at the end of this block.
        remoteSession = path;
        GVariantPtr started(g_dbus_connection_call_sync(bus, remoteDesktop, path, "org.gnome.Mutter.RemoteDesktop.Session",
                                                        "Start", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                        nullptr, nullptr));
    }
    // Press first, then release: without the second call the key would stay held down. Each call
    // waits for its answer, which keeps the two in order.
    for (const gboolean pressed : {gboolean{TRUE}, gboolean{FALSE}}) {
        GVariantPtr sent(g_dbus_connection_call_sync(bus, remoteDesktop, remoteSession.c_str(),
                                                     "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                                                     g_variant_new("(ub)", keysym, pressed), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }
}

void GnomeSession::installEntry(const std::string& appId, const std::string& name) {
    const auto folder = std::filesystem::path(testHome()) / "data/applications";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the caller can start anything that reads it.
    std::ofstream(folder / (appId + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name
                                                  << "\nExec=" << appId << "\n";
}

int GnomeSession::launch(const std::string& appId, const std::string& title, bool xwayland) {
    // Running through env sets the back end for this one program and leaves the test's own
    // environment alone. With xwayland the command is: env GDK_BACKEND=x11, the toplevel's path,
    // appId, title.
    std::vector<std::string> argv{"env"};
    if (xwayland) argv.push_back("GDK_BACKEND=x11");
    else argv.push_back("GDK_BACKEND=wayland");
    for (const std::string& part : {std::string(NORVANE_TEST_TOPLEVEL), appId, title}) argv.push_back(part);
    const int pid = start(argv);
    // Recorded before the wait, so a program whose window never appears is still stopped by the
    // destructor.
    programs.push_back(pid);
    // The match is by appId alone. If a window with that id is already listed, the wait ends at
    // once and says nothing about the new program.
    if (!waitFor([&] { return windowOf(appId).has_value(); }, 15)) return 0;
    return pid;
}

void GnomeSession::closeOverview() const {
    // Reads the Shell's OverviewActive property. Nothing is returned when the call fails, and an
    // empty optional equals neither true nor false, so a Shell that doesn't answer satisfies
    // neither wait below.
    const auto overview = [this]() -> std::optional<bool> {
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr));
        if (!reply) return std::nullopt;
        // Get answers with "(v)": first the tuple is opened, then the variant inside it, to reach
        // the boolean.
        GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
        GVariantPtr value(g_variant_get_variant(boxed.get()));
        return g_variant_get_boolean(value.get());
    };
    // Waiting for it to open comes first: during start-up the property may still be false, and the
    // second wait would then finish before the Overview appears. The result is ignored, so after
    // 20 s closing is tried regardless.
    waitFor([&] { return overview() == true; }, 20);
    // Every poll sets the property again and then reads it back, so a request that fails is
    // repeated on the next one.
    waitFor([&] {
        GVariantPtr set(g_dbus_connection_call_sync(
            bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(FALSE)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
        return overview() == false;
    }, 10);
}

void GnomeSession::killShell() {
    std::ifstream file(std::getenv("NORVANE_SHELL_PIDFILE"));
    int pid = 0;
    file >> pid;
    // A missing or unreadable number leaves pid at 0, and kill with 0 would signal the test's
    // whole process group.
    if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace norvane::e2e
