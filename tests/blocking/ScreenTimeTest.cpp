#include "app/blocking/ScreenTime.h"

#include <gtest/gtest.h>
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeApplicationFolders.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDayChanges.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakePickerSheets.h"
#include "tests/fakes/FakeScriptRunner.h"
#include "tests/fakes/FakeShieldScreens.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/FakeWorkspace.h"
#include "tests/fakes/MemorySettingsStore.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

class ScreenTimeTest : public ::testing::Test {
protected:
    std::shared_ptr<MacPlugin> make() {
        return makeScreenTime({{loop, clock, log, settings, workspace, screens, scripts, days}, sheets, folders, filter}, bridge,
                              [this] { ++shown; }, [this] { return mainWindow; });
    }
    // What the call answered (null while it has not).
    std::shared_ptr<Json> call(MacPlugin& plugin, const std::string& method) {
        auto out = std::make_shared<Json>();
        plugin.handle(method, Json::object(), Completion([out](Completion::Answer answer) {
                          *out = std::get<Json>(std::move(answer));
                      }));
        return out;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    MemorySettingsStore settings;
    FakeWorkspace workspace;
    FakeShieldScreens screens;
    FakeScriptRunner scripts;
    FakeDayChanges days;
    FakePickerSheets sheets;
    FakeApplicationFolders folders;
    std::shared_ptr<FakeWebFilterController> filter = std::make_shared<FakeWebFilterController>();
    Bridge bridge{loop, log};
    FakeMainWindow window{MainWindow::Spec{}};
    MainWindow* mainWindow = &window;
    int shown = 0;
};

TEST_F(ScreenTimeTest, MakesTheBlockerWithAPickerOnTheProvidedWindow) {
    auto plugin = make();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->name(), "ScreenTime");
    loop.runUntilIdle();
    EXPECT_EQ(filter->startCalls, 1);

    mainWindow = nullptr;
    EXPECT_EQ(*call(*plugin, "pickAllowed"), (Json{{"cancelled", true}}));
    mainWindow = &window;
    call(*plugin, "pickAllowed");
    EXPECT_EQ(sheets.state->window, &window);
    sheets.view()->cancel();
}

TEST_F(ScreenTimeTest, PickerAndBlockerLiveAsLongAsThePlugin) {
    auto plugin = make();
    std::weak_ptr<MacPlugin> weak = plugin;
    const auto answer = call(*plugin, "pickAllowed");
    auto* open = sheets.view();
    plugin.reset();
    EXPECT_TRUE(weak.expired());
    open->done();  // the sheet outlives the picker: its answer still settles the call
    EXPECT_EQ(*answer, (Json{{"cancelled", true}}));
    filter->onBlocked("x.com");
    loop.runUntilIdle();
    EXPECT_TRUE(screens.made.empty());

    EXPECT_FALSE(makeScreenTime({{loop, clock, log, settings, workspace, screens, scripts, days}, sheets, folders, nullptr},
                                bridge, [] {}, [] { return nullptr; }));
}

}  // namespace
}  // namespace norvane
