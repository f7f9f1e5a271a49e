#include "platform/linux/system/GlibMainLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/system/SystemClock.h"

namespace norvane {
namespace {

// Turns the real GLib loop until `done` or a generous deadline passes.
bool spinUntil(const std::function<bool()>& done, double seconds = 5) {
    bool expired = false;
    const guint guard = g_timeout_add(static_cast<guint>(seconds * 1000), +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return done();
}

TEST(GlibMainLoopTest, DateTimersFireAtTheirDateAndPastDatesAtOnce) {
    GlibMainLoop loop;
    SystemClock clock;
    Instant firedAt{};
    const Instant due = clock.now() + Duration{0.05};
    auto timer = loop.fireAt(due, [&] { firedAt = clock.now(); });
    ASSERT_TRUE(spinUntil([&] { return firedAt != Instant{}; }));
    EXPECT_GE(firedAt, due);

    bool past = false;
    auto old = loop.fireAt(instantFromSeconds(1), [&] { past = true; });
    EXPECT_TRUE(spinUntil([&] { return past; }));
}

TEST(GlibMainLoopTest, CancelledTimersNeverFireAndOneShotsMayReplaceTheirOwnHandle) {
    GlibMainLoop loop;
    bool cancelledFired = false;
    auto cancelled = loop.fireAfter(Duration{0.01}, [&] { cancelledFired = true; });
    cancelled.reset();

    int rounds = 0;
    TimerHandle self;
    std::function<void()> again = [&] {
        if (++rounds < 3) self = loop.fireAfter(Duration{0.001}, again);  // destroys the running timer's handle
    };
    self = loop.fireAfter(Duration{0.001}, again);
    ASSERT_TRUE(spinUntil([&] { return rounds == 3; }));

    int ticks = 0;
    TimerHandle ticker = loop.repeat(Duration{0.001}, [&] {
        if (++ticks == 2) ticker.reset();  // a repeating timer stopping itself from its tick
    });
    spinUntil([&] { return false; }, 0.05);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(cancelledFired);
}

TEST(GlibMainLoopTest, PostFromAnotherThreadRunsOnTheLoopThread) {
    GlibMainLoop loop;
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread worker([&] { loop.post([&] { ranOn = std::this_thread::get_id(); ran = true; }); });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, mainThread);
}

TEST(GlibMainLoopTest, PostedTasksRunInOrderAndTasksPostedByATaskRunAfterThem) {
    GlibMainLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(4); });
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace norvane
