// The sway end-to-end tests' own desktop: a private XDG data folder with the
// test applications' desktop entries, and a headless sway that this process
// joins as a Wayland client before GTK starts. Run inside a private session
// bus (dbus-run-session). Exits 77 (skipped) when sway is not installed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/e2e/wayland/SwaySession.h"

namespace norvane::e2e {
SwaySession* sway = nullptr;
std::filesystem::path programFolder;
}

namespace {

// The app id is the desktop entry's id; an XWayland window's class is the
// app id with its first letter raised, which StartupWMClass matches. Each
// application is its own copy of the test program, as real ones are
// programs of their own: the entry's Exec names it.
void writeEntry(const std::filesystem::path& home, const std::string& id, const std::string& name) {
    const auto program = home / "bin" / id;
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(NORVANE_TEST_TOPLEVEL, program);
    std::ofstream(home / "data/applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << program.string() << " " << id
        << " %u\nIcon=text-editor\nStartupWMClass=" << id << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string whyNot;
    auto session = norvane::e2e::SwaySession::start(whyNot);
    if (!session) {
        std::fprintf(stderr, "SKIPPED: %s\n", whyNot.c_str());
        return 77;
    }
    norvane::e2e::sway = session.get();
    const auto home = norvane::e2e::privateDesktopFolders();
    writeEntry(home, "org.example.TestWriter", "Test Writer");
    writeEntry(home, "org.example.OtherTool", "Other Tool");
    norvane::e2e::programFolder = home / "bin";
    // This process is a Wayland client of that sway only.
    unsetenv("DISPLAY");
    setenv("GDK_BACKEND", "wayland", 1);
    g_set_prgname("com.wrenfield.app");
    gtk_init(&argc, &argv);
    const int result = RUN_ALL_TESTS();
    norvane::e2e::sway = nullptr;
    session.reset();
    std::filesystem::remove_all(home);
    return result;
}
