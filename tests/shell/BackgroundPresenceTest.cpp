#include "app/shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeMainMenu.h"
#include "tests/fakes/FakeStatusBar.h"
#include "tests/fakes/MemorySettingsStore.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

// The application without a window: it stays in the status area while it has
// work, and ends when it has none.
class BackgroundPresenceTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDelegate> launch(AppDelegate::Start start = AppDelegate::Start::withWindow) {
        ShellServices services{loop, log, webViews, windows, menu, settings, nullptr, "/opt/norvane/share/norvane",
                               [](const std::string&) -> std::optional<std::string> { return std::nullopt; }};
        services.statusBar = &statusBar;
        services.backgroundWork = [this] { return work; };
        services.quit = [this] { ++quits; };
        auto delegate = std::make_shared<AppDelegate>(std::move(services));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching(start);
        loop.runUntilIdle();
        return delegate;
    }
    FakeMainWindow& window() { return *windows.lastWindow; }
    bool logged(const std::string& text) const {
        for (const auto& message : log.messages())
            if (message.find(text) != std::string::npos) return true;
        return false;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    RecordingWebViewFactory webViews;
    FakeWindowFactory windows;
    FakeMainMenu menu;
    MemorySettingsStore settings;
    FakeStatusBar statusBar;
    std::vector<std::string> work;
    int quits = 0;
};

TEST_F(BackgroundPresenceTest, WithNothingToDoClosingTheWindowQuits) {
    auto delegate = launch();
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    window().userCloses();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(statusBar.live(), nullptr) << "no item for a process that ends";
    EXPECT_TRUE(logged("nothing to do in the background"));
}

TEST_F(BackgroundPresenceTest, WithWorkClosingTheWindowLeavesAnItemThatOpensAndQuits) {
    auto delegate = launch();
    EXPECT_EQ(statusBar.live(), nullptr) << "no item while the window shows";
    work = {"reminders", "a focus session"};
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    window().userCloses();
    EXPECT_EQ(quits, 0);
    ASSERT_NE(statusBar.live(), nullptr);
    EXPECT_EQ(statusBar.live()->look.key, "presence") << "apart from the session timer's item";
    EXPECT_EQ(statusBar.menuTitles(), (std::vector<std::string>{"Open Norvane", "-", "Quit"}));
    EXPECT_TRUE(logged("running in the background for reminders, a focus session"));

    const int presented = window().presentCount;
    ASSERT_TRUE(statusBar.choose("Open Norvane"));
    EXPECT_TRUE(window().visible);
    EXPECT_EQ(window().presentCount, presented + 1) << "the same window, shown again";
    ASSERT_NE(statusBar.live(), nullptr) << "the item is not destroyed inside its own menu's handler";
    loop.runUntilIdle();
    EXPECT_EQ(statusBar.live(), nullptr) << "the window's menus take over";

    window().userCloses();
    ASSERT_NE(statusBar.live(), nullptr);
    ASSERT_TRUE(statusBar.choose("Quit"));
    EXPECT_EQ(quits, 1);
}

TEST_F(BackgroundPresenceTest, ClosingAgainBeforeTheItemWentKeepsOneItem) {
    work = {"reminders"};
    auto delegate = launch();
    window().userCloses();
    ASSERT_TRUE(statusBar.choose("Open Norvane"));
    window().userCloses();  // before the loop turned
    loop.runUntilIdle();
    ASSERT_NE(statusBar.live(), nullptr) << "still in the background";
    EXPECT_EQ(statusBar.items.size(), 1u);
}

TEST_F(BackgroundPresenceTest, StartInTheBackgroundShowsNoWindowAndStaysOnlyWithWork) {
    work = {"reminders"};
    auto delegate = launch(AppDelegate::Start::inBackground);
    EXPECT_FALSE(window().visible);
    EXPECT_EQ(window().presentCount, 0);
    EXPECT_EQ(webViews.lastView->loaded, std::vector<std::string>{"capacitor://localhost/"}) << "the page runs";
    ASSERT_NE(statusBar.live(), nullptr);
    EXPECT_EQ(quits, 0);
    ASSERT_TRUE(statusBar.choose("Open Norvane"));
    EXPECT_TRUE(window().visible);
}

TEST_F(BackgroundPresenceTest, StartInTheBackgroundWithNothingToDoEnds) {
    auto delegate = launch(AppDelegate::Start::inBackground);
    EXPECT_FALSE(window().visible);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(statusBar.live(), nullptr);
}

TEST_F(BackgroundPresenceTest, TheFrameIsSavedBeforeTheApplicationEnds) {
    auto delegate = launch();
    window().userSetsFrame({10, 20, 800, 600});
    window().userCloses();
    EXPECT_EQ(quits, 1);
    const auto saved = settings.value("Window");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["width"], 800);
}

}  // namespace
}  // namespace norvane
