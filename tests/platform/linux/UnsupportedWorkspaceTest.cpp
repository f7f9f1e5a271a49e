#include "platform/linux/desktop/UnsupportedWorkspace.h"

#include <gtest/gtest.h>
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/shell/UnsupportedPickerSheets.h"
#include "platform/linux/desktop/UnsupportedShieldScreens.h"
#include "app/blocking/PickerView.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

TEST(UnsupportedWorkspaceTest, ReportsNothingAndSaysSoOnce) {
    CaptureLog log;
    UnsupportedWorkspace workspace(log);
    bool called = false;
    // The observer captures the flag by reference, so a call made during any of the requests below
    // would show up in the last check.
    workspace.setActivationObserver([&](const RunningApplication&) { called = true; });
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_TRUE(workspace.runningApplications("org.mozilla.firefox").empty());
    EXPECT_FALSE(workspace.hide(RunningApplication{"x", "X", true, 1}));
    // Three requests were refused above, yet they share a single line.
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
    EXPECT_TRUE(screens.makePanel({"s", 0, 0, 10, 10}, ShieldPalette{}, ShieldContent{}) == nullptr);
    UnsupportedPickerSheets sheets(log);
    // Still one line after two calls to screens() and one to makePanel(), which also shows that
    // constructing the sheets logs nothing by itself.
    EXPECT_EQ(log.lines.size(), 1u);
    FakeMainWindow window{MainWindow::Spec{}};
    PickerView view({"Apps", PickerSheetView::Page::both, {}, {}, false, nullptr, nullptr});
    EXPECT_EQ(sheets.begin(window, view), nullptr) << "the picker then answers as if cancelled";
    EXPECT_EQ(sheets.begin(window, view), nullptr);
    // One line comes from the screens and one from the sheets, as each object keeps its own count.
    EXPECT_EQ(log.lines.size(), 2u) << "said once";
    EXPECT_EQ(log.lines.back().level, LogLevel::error);
}

TEST(UnsupportedWorkspaceTest, LinuxBrowsersRefuseScriptingSoTheSiteShieldCoversThem) {
    NoBrowserScripting scripting;
    const auto outcome = scripting.run("tell application id \"org.chromium.Chromium\" to get URL", "org.chromium.Chromium");
    EXPECT_FALSE(outcome.text);
    EXPECT_EQ(outcome.errorNumber, ScriptRunner::notAllowedError);
}

}  // namespace
}  // namespace norvane
