// The blocking end-to-end tests' own desktop: a private XDG data folder
// holding the test applications' desktop entries (and nothing else, so the
// picker lists exactly them) beside the system's MIME data and icons, and openbox as the window manager. Run under
// run-under-x.sh, which provides the X server and session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/blocking/DesktopHarness.h"

namespace {

void writeEntry(const std::filesystem::path& folder, const std::string& id, const std::string& name,
                const std::string& wmClass) {
    std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name
                                              << "\nExec=" << NORVANE_TEST_WINDOW << " " << wmClass << " " << wmClass
                                              << " %u\nIcon=text-editor\nStartupWMClass=" << wmClass << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const auto home = norvane::e2e::privateDesktopFolders();
    writeEntry(home / "data/applications", "org.example.TestWriter", "Test Writer", "norvane-test-writer");
    writeEntry(home / "data/applications", "org.example.OtherTool", "Other Tool", "norvane-test-tool");
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int openbox = norvane::e2e::start({"openbox", "--sm-disable"});
    const bool managed = norvane::e2e::waitFor([] {
        const auto check = norvane::e2e::output("xprop -root _NET_SUPPORTING_WM_CHECK");
        return check && check->find("window id") != std::string::npos;
    });
    int result = 1;
    if (managed) result = RUN_ALL_TESTS();
    else std::fprintf(stderr, "openbox did not start\n");
    norvane::e2e::stop(openbox);
    std::filesystem::remove_all(home);
    return result;
}
