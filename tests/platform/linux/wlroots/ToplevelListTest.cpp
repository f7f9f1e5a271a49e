#include "platform/linux/desktop/wlroots/ToplevelList.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

ToplevelStates activated() { return {.activated = true}; }

TEST(ToplevelListTest, ChangesCountOnlyOnceTheirBatchIsDone) {
    ToplevelList list;
    list.created(1);
    list.appId(1, "org.example.Writer");
    list.title(1, "Writer");
    list.state(1, activated());
    EXPECT_EQ(list.find(1), nullptr) << "a toplevel without its first batch";
    EXPECT_EQ(list.active(), nullptr);
    const auto first = list.done(1);
    EXPECT_TRUE(first.appId);
    EXPECT_TRUE(first.activated);
    ASSERT_NE(list.active(), nullptr);
    EXPECT_EQ(list.active()->appId, "org.example.Writer");

    // A new title alone is neither a new app id nor a new activation.
    list.title(1, "Writer - saved");
    EXPECT_EQ(list.find(1)->title, "Writer") << "held back until done";
    const auto retitled = list.done(1);
    EXPECT_FALSE(retitled.appId);
    EXPECT_FALSE(retitled.activated);
    EXPECT_EQ(list.find(1)->title, "Writer - saved");
    EXPECT_TRUE(list.find(1)->activated) << "the state stays as last sent";

    list.appId(1, "org.example.Other");
    EXPECT_TRUE(list.done(1).appId);
}

TEST(ToplevelListTest, TheActivatedToplevelFollowsWhicheverBatchComesFirst) {
    ToplevelList list;
    for (uint64_t key : {1, 2}) {
        list.created(key);
        list.appId(key, "app" + std::to_string(key));
        list.done(key);
    }
    list.state(1, activated());
    EXPECT_TRUE(list.done(1).activated);
    // The new one's batch before the old one's: the new one is in front and
    // the old one's "no longer activated" changes nothing.
    list.state(2, activated());
    EXPECT_TRUE(list.done(2).activated);
    list.state(1, {});
    EXPECT_FALSE(list.done(1).activated);
    EXPECT_EQ(list.active()->key, 2u);
    // The front one stops being activated: nothing is in front, and its
    // next activation is news again.
    list.state(2, {});
    list.done(2);
    EXPECT_EQ(list.active(), nullptr);
    list.state(2, activated());
    EXPECT_TRUE(list.done(2).activated);
}

TEST(ToplevelListTest, OneStillSayingItIsActivatedIsInFrontWhenTheFrontOneStops) {
    ToplevelList list;
    for (uint64_t key : {1, 2}) {
        list.created(key);
        list.state(key, activated());
        list.done(key);
    }
    // 1 never heard that 2 took over; 2 is hidden.
    list.state(2, {});
    list.done(2);
    ASSERT_NE(list.active(), nullptr);
    EXPECT_EQ(list.active()->key, 1u);
}

TEST(ToplevelListTest, AClosedToplevelIsGoneAtOnce) {
    ToplevelList list;
    list.created(1);
    list.state(1, activated());
    list.done(1);
    list.created(2);
    list.done(2);
    list.created(3);  // closed before its first batch
    list.closed(1);
    list.closed(3);
    EXPECT_EQ(list.find(1), nullptr);
    EXPECT_EQ(list.active(), nullptr);
    ASSERT_EQ(list.all().size(), 1u);
    EXPECT_EQ(list.all()[0]->key, 2u);
    // Late events for a closed or unknown toplevel change nothing.
    list.title(1, "late");
    EXPECT_FALSE(list.done(1).activated);
    EXPECT_FALSE(list.done(42).appId);
    EXPECT_EQ(list.all().size(), 1u);
}

TEST(ToplevelListTest, StatesAreReadFromWholeValuesOnly) {
    const uint32_t values[] = {0, 2, 3};
    EXPECT_TRUE(readStates(values, sizeof values).activated);
    EXPECT_FALSE(readStates(values, sizeof values).minimized);
    const uint32_t minimized[] = {1};
    EXPECT_TRUE(readStates(minimized, sizeof minimized).minimized);
    // The activated value cut short is no value at all.
    EXPECT_FALSE(readStates(values, 7).activated);
    EXPECT_FALSE(readStates(nullptr, 8).activated);
    EXPECT_FALSE(readStates(values, 0).activated);
}

}  // namespace
}  // namespace norvane
