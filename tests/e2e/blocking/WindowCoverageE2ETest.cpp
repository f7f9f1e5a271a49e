// Every window of a blocked application is hidden and covered, whatever kind
// of window it is and whether or not it takes the keyboard; and a program
// cannot pass for this application or a desktop component through what its
// window says about itself. On Xvfb with openbox, during a focus session that
// blocks everything but this application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/blocking/DesktopBlocker.h"
#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {
namespace {

struct WindowKind {
    const char* name;
    std::vector<std::string> options;
    size_t windows = 1;  // how many it maps
};
void PrintTo(const WindowKind& kind, std::ostream* out) { *out << kind.name; }

class WindowKindsE2ETest : public ::testing::TestWithParam<WindowKind> {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.workspace) << "no X server"; }
    DesktopBlocker desktop;
};

TEST_P(WindowKindsE2ETest, EveryWindowOfTheBlockedApplicationIsHiddenUnderTheShield) {
    ASSERT_TRUE(desktop.bringOursToFront());
    desktop.launch("norvane-test-writer", "Writer", GetParam().options);
    EXPECT_TRUE(waitFor([&] { return desktop.shieldHeading() == "Test Writer is blocked"; }))
        << GetParam().name << ": " << desktop.shieldHeading().value_or("no shield");
    const auto windows = DesktopBlocker::windowsOf("norvane-test-writer");
    ASSERT_GE(windows.size(), GetParam().windows) << GetParam().name;
    for (const auto& window : windows)
        EXPECT_TRUE(waitFor([&] { return isIconified(window); })) << GetParam().name << ": window " << window;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowKindsE2ETest,
    ::testing::Values(WindowKind{"normal", {}}, WindowKind{"dialog", {"--type=dialog"}},
                      WindowKind{"utility", {"--type=utility"}}, WindowKind{"out of the taskbar", {"--skip-taskbar"}},
                      WindowKind{"with a transient dialog", {"--transient=dialog"}, 2},
                      // Iconifying the first leaves this one on screen: the window
                      // manager takes only transients along.
                      WindowKind{"with a second top-level window", {"--second=normal"}, 2},
                      WindowKind{"mapped without the keyboard", {"--no-focus"}},
                      WindowKind{"utility without the keyboard", {"--type=utility", "--no-focus"}}),
    [](const ::testing::TestParamInfo<WindowKind>& info) {
        std::string name;
        for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

class HiddenApplicationE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.workspace) << "no X server";
        ASSERT_TRUE(desktop.bringOursToFront());
    }
    bool allHidden(const std::string& instance, size_t count) {
        return waitFor([&] {
            const auto windows = DesktopBlocker::windowsOf(instance);
            return windows.size() == count &&
                   std::all_of(windows.begin(), windows.end(), [](const std::string& w) { return isIconified(w); });
        });
    }
    DesktopBlocker desktop;
};

TEST_F(HiddenApplicationE2ETest, AWindowItMapsUnderTheShieldIsHiddenToo) {
    desktop.launch("norvane-test-writer", "Writer", {"--no-focus", "--later=1500"});
    ASSERT_TRUE(waitFor([&] { return desktop.shieldHeading() == "Test Writer is blocked"; }));
    EXPECT_TRUE(allHidden("norvane-test-writer", 2)) << "the window mapped under the shield stayed";
    EXPECT_TRUE(desktop.shieldShown());
}

TEST_F(HiddenApplicationE2ETest, AWindowItShowsAgainByItselfIsHiddenAgain) {
    const auto writer = desktop.launch("norvane-test-writer", "Writer", {"--no-focus"});
    ASSERT_TRUE(waitFor([&] { return desktop.shieldHeading() == "Test Writer is blocked"; }));
    ASSERT_TRUE(waitFor([&] { return isIconified(writer); }));
    // Back to Norvane: the shield goes, the application stays hidden.
    waitFor([&] { return desktop.shieldHasKeyboard(); }, 5);
    output("xdotool key Escape");
    ASSERT_TRUE(waitFor([&] { return !desktop.shieldShown(); })) << "Escape left the shield";
    // Mapped again (as the application itself may), without taking the keyboard.
    output("xdotool windowmap " + writer);
    EXPECT_TRUE(waitFor([&] { return desktop.shieldHeading() == "Test Writer is blocked"; })) << "no shield again";
    EXPECT_TRUE(waitFor([&] { return isIconified(writer); })) << "it stayed on screen";
}

TEST(InstalledWhileRunningE2ETest, AnApplicationInstalledWhileRunningIsKnownByItsEntry) {
    DesktopBlocker desktop;
    ASSERT_TRUE(desktop.workspace) << "no X server";
    ASSERT_TRUE(desktop.bringOursToFront());
    ASSERT_TRUE(desktop.workspace->frontmostApplication());  // the entries have been read
    const auto folder = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    const auto entry = folder / "org.example.LateArrival.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Late Arrival\nExec=" << NORVANE_TEST_WINDOW
                         << " norvane-test-late norvane-test-late Late\nStartupWMClass=norvane-test-late\n";
    const auto listed = desktop.picker.installedApps();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto& app) { return app.id == "org.example.LateArrival"; }))
        << "the picker does not list it";
    desktop.launch("norvane-test-late", "Late");
    EXPECT_TRUE(waitFor([&] { return !desktop.workspace->runningApplications("org.example.LateArrival").empty(); }))
        << "its window is not known by its entry";
    std::filesystem::remove(entry);
}

struct Claim {
    const char* name;
    std::string instance;  // WM_CLASS, both texts
    std::vector<std::string> options;
    std::string claimsProcessOf;  // "self" for this test, or a program to start
};
void PrintTo(const Claim& claim, std::ostream* out) { *out << claim.name; }

class ClaimedIdentityE2ETest : public ::testing::TestWithParam<Claim> {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.workspace) << "no X server"; }
    DesktopBlocker desktop;
};

TEST_P(ClaimedIdentityE2ETest, AProgramClaimingToBeNeverBlockedIsBlocked) {
    auto options = GetParam().options;
    if (GetParam().claimsProcessOf == "self") options.push_back("--pid=" + std::to_string(getpid()));
    if (const auto& program = GetParam().claimsProcessOf; !program.empty() && program != "self") {
        const int pid = start({program});
        ASSERT_GT(pid, 0) << program;
        desktop.programs.push_back(pid);
        options.push_back("--pid=" + std::to_string(pid));
    }
    ASSERT_TRUE(desktop.bringOursToFront());
    // A program of its own name, which no desktop entry launches.
    char folder[] = "/tmp/norvane-claimant-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::filesystem::path program = std::filesystem::path(folder) / "claimant";
    std::filesystem::copy_file(NORVANE_TEST_WINDOW, program);
    const auto window = desktop.launch(GetParam().instance, "Claimant", options, program);
    // Named by whatever else it is, but blocked.
    EXPECT_TRUE(waitFor([&] { return desktop.shieldHeading().value_or("").ends_with(" is blocked"); }))
        << GetParam().name << ": " << desktop.shieldHeading().value_or("no shield");
    EXPECT_TRUE(waitFor([&] { return isIconified(window); })) << GetParam().name;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimedIdentityE2ETest,
    ::testing::Values(Claim{"this application by GTK id and process", "norvane-test-claim",
                            {"--gtk-id=com.wrenfield.app"}, "self"},
                      Claim{"the running notification daemon's process", "norvane-test-claim", {}, "dunst"},
                      Claim{"the file manager by class", "nautilus", {}, {}},
                      Claim{"a desktop component by class", "com.apple.dock", {"--type=utility"}, {}}),
    [](const ::testing::TestParamInfo<Claim>& info) {
        std::string name;
        for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace norvane::e2e
