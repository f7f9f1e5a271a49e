/*
 * Runs a private copy of KWin as a child process and makes it this process's display. The
 * constructor prepares the folder: runtime directory, binary copy and a script that reports the X
 * display. start() launches the copy, waits for its signs of life and only then exports the
 * display variables; stop() kills and reaps it and waits for its bus name to go, so that a later
 * start() cannot mistake the old name for the new process. The destructor stops whatever is still
 * running.
 */
#include "tests/e2e/kwin/HeadlessKWin.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {
namespace {

constexpr const char* installedBinary = "/usr/bin/kwin_wayland";

// A file that cannot be opened gives an empty string, so log() works even before the first start.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool ownedOnBus(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // Without a reply this stays FALSE: a bus that fails to answer counts as "no owner", which
    // keeps start() waiting but ends the wait in stop().
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

bool HeadlessKWin::installed() { return std::filesystem::exists(installedBinary); }

HeadlessKWin::HeadlessKWin(std::filesystem::path folder) : folder(std::move(folder)) {
    // The parameter of the same name has been moved from by now, so the member has to be reached
    // through this.
    std::filesystem::create_directories(this->folder / "run");
    chmod((this->folder / "run").c_str(), 0700);
    std::filesystem::copy_file(installedBinary, this->folder / "kwin_wayland",
                               std::filesystem::copy_options::overwrite_existing);
    // XWayland puts its socket there; a machine without any X server yet has none.
    std::filesystem::create_directories("/tmp/.X11-unix");
    chmod("/tmp/.X11-unix", 01777);
    // KWin starts this once XWayland is up, with DISPLAY set to it.
    std::ofstream tell(this->folder / "tell-display.sh");
    // The script writes display.new and then renames it. A rename within one folder is atomic, so
    // once display exists it holds the whole value and start() can't read half of it.
    tell << "#!/bin/sh\necho \"$DISPLAY\" > \"" << (this->folder / "display.new").string() << "\"\nmv \""
         << (this->folder / "display.new").string() << "\" \"" << (this->folder / "display").string() << "\"\n";
    tell.close();
    chmod((this->folder / "tell-display.sh").c_str(), 0755);
}

HeadlessKWin::~HeadlessKWin() { stop(); }

std::string HeadlessKWin::log() const { return readFile(folder / "kwin.log"); }

bool HeadlessKWin::start() {
    // A file left by an earlier run would satisfy the wait below before the new XWayland is up.
    std::filesystem::remove(folder / "display");
    const auto run = folder / "run";
    const std::string socket = "wayland-norvane-test";
    // Set before the launch so that the child inherits it and puts its socket in run.
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::ostringstream command;
    // The display variables are unset because a restart would otherwise inherit those of the
    // previous run. exec replaces the shell, so pid is KWin itself and signals reach it directly.
    // The log is appended to and so spans restarts.
    command << "export KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "
               "LIBGL_ALWAYS_SOFTWARE=1; unset WAYLAND_DISPLAY DISPLAY; exec '"
            << (folder / "kwin_wayland").string() << "' --virtual --xwayland --no-lockscreen --output-count 2"
            << " --width " << outputWidth << " --height " << outputHeight << " --socket " << socket << " '"
            << (folder / "tell-display.sh").string() << "' >>'" << (folder / "kwin.log").string() << "' 2>&1";
    // Qualified because the member start() hides the harness function.
    pid = e2e::start({"/bin/sh", "-c", command.str()});
    ++starts;
    if (pid <= 0) return false;
    // All three signs are needed: a socket file can outlive a killed KWin, so its presence alone
    // proves little.
    const bool up = waitFor([&] {
        return std::filesystem::exists(run / socket) && std::filesystem::exists(folder / "display") &&
               ownedOnBus("org.kde.KWin");
    }, 15);
    // pid is kept, so running() still says true and stop() can end the process.
    if (!up) return false;
    // echo ends its line with a newline: ":1\n" becomes ":1".
    auto display = readFile(folder / "display");
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

void HeadlessKWin::stop(bool crash) {
    if (pid <= 0) return;
    kill(pid, crash ? SIGKILL : SIGTERM);
    // Reaps the child, so no zombie is left and the pid may be forgotten.
    waitpid(pid, nullptr, 0);
    pid = 0;
    // Its name leaves the bus once the bus sees the connection close.
    waitFor([] { return !ownedOnBus("org.kde.KWin"); }, 15);
}

}  // namespace norvane::e2e
