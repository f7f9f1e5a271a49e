#include "app/shell/FrameAutosave.h"

#include <gtest/gtest.h>

#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/MemorySettingsStore.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

MainWindow::Spec titled(std::string title) {
    MainWindow::Spec spec;
    spec.title = std::move(title);
    return spec;
}

using Frame = MainWindow::Frame;

class FrameAutosaveTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeMainLoop loop{clock};
    MemorySettingsStore settings;
    FakeMainWindow window{titled("Norvane")};
    FrameAutosave autosave{window, settings, loop, "Window"};
};

TEST_F(FrameAutosaveTest, RestoresUsableFramesAndCentresOtherwise) {
    const struct {
        std::optional<Json> stored;
        std::optional<Frame> restored;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {Json{{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}}, Frame{10, 20, 800, 600}},
        {Json{{"width", 800.4}, {"height", 600.6}}, Frame{std::nullopt, std::nullopt, 800, 601}},
        {Json{{"x", 10}, {"width", 800}, {"height", 600}}, Frame{std::nullopt, std::nullopt, 800, 600}},
        {Json{{"x", -1500}, {"y", 0}, {"width", 800}, {"height", 600}}, Frame{-1500, 0, 800, 600}},
        {Json{{"x", 10}, {"y", 20}, {"width", 0}, {"height", 600}}, std::nullopt},
        {Json{{"width", -800}, {"height", 600}}, std::nullopt},
        {Json{{"width", 1e12}, {"height", 600}}, std::nullopt},
        {Json{{"width", "800"}, {"height", 600}}, std::nullopt},
        {Json("0 0 960 720"), std::nullopt},
        {Json::array({800, 600}), std::nullopt},
    };
    for (const auto& c : cases) {
        settings.values.clear();
        if (c.stored) settings.values["Window"] = *c.stored;
        window.centerCount = window.setFrameCount = 0;
        autosave.restore();
        const std::string label = c.stored ? c.stored->dump() : "nothing";
        if (c.restored) {
            EXPECT_EQ(window.setFrameCount, 1) << label;
            EXPECT_EQ(window.currentFrame, *c.restored) << label;
            EXPECT_EQ(window.centerCount, 0) << label;
        } else {
            EXPECT_EQ(window.setFrameCount, 0) << label;
            EXPECT_EQ(window.centerCount, 1) << label;
        }
    }
}

TEST_F(FrameAutosaveTest, SavesOnceTheWindowIsStillAndAtOnceWhenClosed) {
    window.userSetsFrame(Frame{1, 2, 700, 600});
    loop.advance(Duration{0.3});
    window.userSetsFrame(Frame{5, 6, 710, 610});
    loop.advance(Duration{0.3});
    EXPECT_EQ(settings.writes, 0) << "still moving";
    loop.advance(Duration{0.3});
    EXPECT_EQ(settings.values["Window"], (Json{{"x", 5}, {"y", 6}, {"width", 710}, {"height", 610}}));
    EXPECT_EQ(settings.writes, 1);

    window.userSetsFrame(Frame{std::nullopt, std::nullopt, 720, 620});
    window.userCloses();
    EXPECT_EQ(settings.values["Window"], (Json{{"width", 720}, {"height", 620}})) << "saved on close";
    loop.advance(Duration{5});
    EXPECT_EQ(settings.writes, 2) << "the pending write went with the close";
    autosave.save();
    EXPECT_EQ(settings.writes, 2) << "an unchanged frame is not rewritten";
}

TEST(FrameAutosaveLifetimeTest, StopsWatchingTheWindowWhenDestroyed) {
    FakeClock clock;
    FakeMainLoop loop{clock};
    MemorySettingsStore settings;
    FakeMainWindow window{titled("")};
    {
        FrameAutosave autosave{window, settings, loop, "Window"};
        window.userSetsFrame(Frame{1, 2, 700, 600});
    }
    window.userSetsFrame(Frame{1, 2, 800, 600});
    window.userCloses();
    loop.advance(Duration{5});
    EXPECT_EQ(settings.writes, 0);
}

}  // namespace
}  // namespace norvane
