#include "tests/fakes/FakeMainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// The fake loop drives every timing test, so its own order must be right.
TEST(FakeMainLoopTest, FiresInDueOrderWithTheClockAtEachDueTime) {
    FakeClock clock(instantFromSeconds(1000));
    FakeMainLoop loop(clock);
    std::vector<std::string> seen;
    auto late = loop.fireAt(instantFromSeconds(1010), [&] { seen.push_back("date@" + std::to_string(int(secondsSince1970(clock.now())))); });
    auto early = loop.fireAfter(Duration{3}, [&] { seen.push_back("after@" + std::to_string(int(secondsSince1970(clock.now())))); });
    auto ticks = loop.repeat(Duration{4}, [&] { seen.push_back("tick"); });
    auto cancelled = loop.fireAfter(Duration{1}, [&] { seen.push_back("cancelled"); });
    cancelled.reset();
    loop.advance(Duration{10});
    EXPECT_EQ(seen, (std::vector<std::string>{"after@1003", "tick", "tick", "date@1010"}));
    EXPECT_EQ(secondsSince1970(clock.now()), 1010);
}

TEST(FakeMainLoopTest, DateTimersFollowClockJumpsAndMayReArmThemselves) {
    FakeClock clock(instantFromSeconds(0));
    FakeMainLoop loop(clock);
    int fired = 0;
    TimerHandle timer;
    std::function<void()> rearm = [&] {
        ++fired;
        timer = loop.fireAt(clock.now() + Duration{60}, rearm);
    };
    timer = loop.fireAt(instantFromSeconds(60), rearm);
    clock.set(instantFromSeconds(59));  // the user sets the clock forward
    loop.advance(Duration{1});
    EXPECT_EQ(fired, 1);
    loop.advance(Duration{60});
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(loop.pendingTimers(), 1u);
}

TEST(FakeMainLoopTest, PostedTasksRunLaterInOrder) {
    FakeClock clock;
    FakeMainLoop loop(clock);
    std::string order;
    loop.post([&] {
        order += "a";
        loop.post([&] { order += "c"; });
    });
    loop.post([&] { order += "b"; });
    EXPECT_EQ(order, "");
    loop.runUntilIdle();
    EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace norvane
