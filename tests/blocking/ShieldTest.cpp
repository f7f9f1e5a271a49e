#include "app/blocking/Shield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeShieldScreens.h"

namespace norvane {
namespace {

class ShieldTest : public ::testing::Test {
protected:
    std::vector<Shield::Action> actions(std::vector<std::string>* ran) {
        return {
            {"Back", true, std::nullopt, [ran] { ran->push_back("back"); }},
            {"Allow", false, Shield::Action::Confirm{"Really?", "Yes"}, [ran] { ran->push_back("allow"); }},
        };
    }
    [[nodiscard]] std::vector<std::shared_ptr<FakeShieldScreens::Record>> shown() const { return screens.onScreen(); }

    FakeClock clock;
    FakeMainLoop loop{clock};
    FakeShieldScreens screens;
    Shield shield{screens, loop};
    std::vector<std::string> ran;
};

TEST_F(ShieldTest, OnePanelPerScreenWithHeadingAndKeyOnlyOnTheMainScreen) {
    const Screen a{"a", 0, 0, 100, 100}, b{"b", 100, 0, 200, 100}, c{"c", 300, 0, 100, 100};
    screens.list = {a, b, c};
    screens.main = b;
    shield.show("com.x", "X is blocked", actions(&ran));
    const auto panels = shown();
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(shield.shownPanels().size(), 3u);
    const std::vector<Screen> order{panels[0]->screen, panels[1]->screen, panels[2]->screen};
    EXPECT_EQ(order, screens.list);
    EXPECT_EQ(panels[1]->content.heading, "X is blocked");
    EXPECT_EQ(panels[1]->content.buttons.size(), 2u);
    EXPECT_TRUE(panels[1]->key);
    for (const auto* other : {panels[0].get(), panels[2].get()}) {
        EXPECT_EQ(other->content, ShieldContent{});
        EXPECT_FALSE(other->key);
        EXPECT_TRUE(other->front);
        EXPECT_FALSE(other->panel->onEscape);
    }
    EXPECT_EQ(shield.appId(), "com.x");
    EXPECT_EQ(panels[0]->palette.background.light, (Rgb{244, 241, 232}));
    EXPECT_EQ(panels[0]->palette.background.dark, (Rgb{13, 26, 21}));
    EXPECT_EQ(panels[0]->palette.accentFill.dark, (Rgb{255, 194, 31}));
}

TEST_F(ShieldTest, WithoutAMainScreenTheFirstCarriesTheHeading) {
    screens.list = {{"a", 0, 0, 10, 10}, {"b", 10, 0, 10, 10}};
    screens.main = std::nullopt;
    shield.show(std::nullopt, "T", actions(&ran));
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0]->content.heading, "T");
    EXPECT_TRUE(shown()[0]->key);
    EXPECT_FALSE(shown()[1]->content.heading);
    EXPECT_FALSE(shield.appId());
}

TEST_F(ShieldTest, NoScreensRecordsTheApplicationAndShowsNothing) {
    screens.list.clear();
    shield.show("com.x", "T", actions(&ran));
    EXPECT_FALSE(shield.isShown());
    EXPECT_EQ(shield.appId(), "com.x");
    shield.hide();
    EXPECT_FALSE(shield.appId());
}

TEST_F(ShieldTest, ShowingAgainReplacesThePanels) {
    screens.list = {{"a", 0, 0, 10, 10}, {"b", 10, 0, 10, 10}};
    shield.show("com.x", "First", actions(&ran));
    shown()[0]->panel->onPress(1);  // into the confirmation step
    shield.show("com.y", "Second", {{"Only", true, std::nullopt, [] {}}});
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(screens.made.size(), 4u);
    EXPECT_TRUE(screens.made[0]->orderedOut);
    EXPECT_EQ(shown()[0]->content.heading, "Second") << "a fresh view: not asking";
    EXPECT_EQ(shown()[0]->content.buttons, (std::vector<ShieldContent::Button>{{"Only", true}}));
    EXPECT_EQ(shield.appId(), "com.y");
}

TEST_F(ShieldTest, ConfirmationStepAndCancel) {
    shield.show("com.x", "Title", actions(&ran));
    auto main = shown()[0];
    main->panel->onPress(1);
    EXPECT_EQ(main->content.heading, "Really?");
    EXPECT_EQ(main->content.buttons, (std::vector<ShieldContent::Button>{{"Yes", true}, {"Cancel", false}}));
    EXPECT_TRUE(ran.empty());
    main->panel->onPress(1);  // Cancel
    EXPECT_EQ(main->content.heading, "Title");
    EXPECT_EQ(main->content.buttons, (std::vector<ShieldContent::Button>{{"Back", true}, {"Allow", false}}));
    main->panel->onPress(1);
    main->panel->onPress(0);  // Yes
    EXPECT_EQ(ran, std::vector<std::string>{"allow"});
    EXPECT_EQ(main->content.heading, "Really?") << "still asking after the action ran";
    main->panel->onPress(5);  // no such button
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ShieldTest, EscapeRunsTheFirstPrimaryActionDirectly) {
    std::vector<std::string> log;
    shield.show(std::nullopt, "T",
                {{"secondary", false, std::nullopt, [&] { log.push_back("s"); }},
                 {"A", true, Shield::Action::Confirm{"Sure?", "OK"}, [&] { log.push_back("A"); }},
                 {"B", true, std::nullopt, [&] { log.push_back("B"); }}});
    shown()[0]->panel->onEscape();
    EXPECT_EQ(log, std::vector<std::string>{"A"});
    EXPECT_EQ(shown()[0]->content.heading, "T") << "no confirmation step";

    shield.show(std::nullopt, "T", {{"secondary", false, std::nullopt, [&] { log.push_back("s"); }}});
    EXPECT_FALSE(shown()[0]->panel->onEscape);
}

TEST_F(ShieldTest, AnActionMayHideTheShieldFromItsOwnButton) {
    shield.show("com.x", "T", {{"Close", true, std::nullopt, [&] { shield.hide(); ran.push_back("closed"); }}});
    auto main = shown()[0];
    main->panel->onPress(0);
    EXPECT_EQ(ran, std::vector<std::string>{"closed"});
    EXPECT_FALSE(shield.isShown());
    EXPECT_TRUE(main->orderedOut);
    EXPECT_NE(main->panel, nullptr) << "kept alive until its callback has returned";
    loop.runUntilIdle();
    EXPECT_EQ(main->panel, nullptr);

    shield.show("com.x", "T", {{"Close", true, std::nullopt, [&] { shield.hide(); }}});
    shown()[0]->panel->onEscape();
    EXPECT_FALSE(shield.isShown());
}

TEST_F(ShieldTest, RetiredPanelOutlivingTheShieldDoesNothingWhenPressed) {
    auto owned = std::make_unique<Shield>(screens, loop);
    owned->show("com.x", "T", actions(&ran));
    auto main = shown()[0];
    owned->hide();  // the panel waits for a later turn to be released
    owned.reset();
    ASSERT_NE(main->panel, nullptr);
    main->panel->onPress(0);  // a click already on its way
    main->panel->onEscape();
    EXPECT_TRUE(ran.empty());
    loop.runUntilIdle();
}

TEST_F(ShieldTest, ScreensComingAndGoingWhileShownGetOrLoseTheirPanels) {
    const Screen a{"a", 0, 0, 100, 100}, b{"b", 100, 0, 100, 100}, c{"c", 200, 0, 100, 100};
    screens.list = {a, b};
    screens.main = a;
    shield.show("com.x", "T", actions(&ran));
    shown()[0]->panel->onPress(1);  // into the confirmation step
    ASSERT_EQ(shown()[0]->content.heading, "Really?");

    screens.list = {a, b, c};
    screens.onScreensChange();
    auto now = shown();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0]->content.heading, "Really?") << "the main panel keeps its step";
    EXPECT_EQ(now[2]->screen, c);
    EXPECT_FALSE(now[2]->content.heading);
    EXPECT_FALSE(now[2]->key);

    screens.list = {b, c};  // the main screen is unplugged
    screens.main = std::nullopt;
    screens.onScreensChange();
    now = shown();
    ASSERT_EQ(now.size(), 2u);
    const auto onB = std::find_if(now.begin(), now.end(), [&](const auto& r) { return r->screen == b; });
    ASSERT_NE(onB, now.end());
    EXPECT_EQ((*onB)->content.heading, "Really?") << "the heading moves to the new main screen";
    EXPECT_TRUE((*onB)->key);
    EXPECT_EQ(shield.shownPanels().front().get(), (*onB)->panel) << "panels stay in screen order";
    (*onB)->panel->onPress(0);
    EXPECT_EQ(ran, std::vector<std::string>{"allow"});
    EXPECT_EQ(shield.shownPanels().size(), 2u);

    shield.hide();
    screens.list = {a};
    screens.onScreensChange();
    EXPECT_TRUE(shown().empty()) << "a hidden shield does not follow the screens";
}

TEST_F(ShieldTest, HidingAHiddenShieldChangesNothing) {
    shield.hide();
    EXPECT_FALSE(shield.isShown());
    EXPECT_TRUE(screens.made.empty());
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

}  // namespace
}  // namespace norvane
