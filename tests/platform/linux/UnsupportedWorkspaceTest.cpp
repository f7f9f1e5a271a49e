#include "platform/linux/UnsupportedWorkspace.h"

#include <gtest/gtest.h>
#include "platform/linux/NoBrowserScripting.h"
#include "platform/linux/UnsupportedPickerSheets.h"
#include "platform/linux/UnsupportedShieldScreens.h"
#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace {

TEST(UnsupportedWorkspaceTest, ReportsNothingAndSaysSoOnce) {
    CaptureLog log;
    UnsupportedWorkspace workspace(log);
    bool called = false;
    workspace.setActivationObserver([&](const RunningApplication&) { called = true; });
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_TRUE(workspace.runningApplications("org.mozilla.firefox").empty());
    EXPECT_FALSE(workspace.hide(RunningApplication{"x", "X", true, 1}));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, LogLevel::error);
    EXPECT_EQ(log.lines[0].category, "blocking");
    EXPECT_FALSE(called);
}

TEST(UnsupportedWorkspaceTest, OtherDesktopStandInsShowNothingAndSaySoOnce) {
    CaptureLog log;
    UnsupportedShieldScreens screens(log);
    EXPECT_TRUE(screens.screens().empty());
    EXPECT_TRUE(screens.screens().empty());
    UnsupportedPickerSheets sheets(log);
    EXPECT_EQ(log.lines.size(), 1u);
    NoBrowserScripting scripting;
    const auto outcome = scripting.run("tell application id \"com.apple.Safari\" to get URL", "com.apple.Safari");
    EXPECT_FALSE(outcome.text);
    EXPECT_FALSE(outcome.errorNumber) << "never refused: no browser is recorded as refusing";
}

}  // namespace
}  // namespace norvane
