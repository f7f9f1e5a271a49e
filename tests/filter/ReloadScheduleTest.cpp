/*
 * Drives a ReloadSchedule with invented time points, so nothing here sleeps. changed() answers
 * whether to read a user's data now; when it says no, the reading is postponed, next() gives the
 * earliest postponed time and due() hands over the users whose time has come, once. Together the
 * tests pin down one reading per second per user, with the last change still read.
 */
#include "platform/linux/filter/ReloadSchedule.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using namespace std::chrono_literals;
using SteadyTime = ReloadSchedule::SteadyTime;

constexpr UserId alice = 1000;
constexpr UserId bob = 1001;

TEST(ReloadScheduleTest, ChangesSoonAfterAReadingAreReadTogetherLater) {
    ReloadSchedule schedule(1s);
    const SteadyTime t0{100s};
    EXPECT_TRUE(schedule.changed(alice, t0)) << "the first change is read at once";
    EXPECT_FALSE(schedule.next());
    for (auto at = t0 + 10ms; at < t0 + 1s; at += 10ms) EXPECT_FALSE(schedule.changed(alice, at));
    EXPECT_EQ(schedule.next(), t0 + 1s);
    EXPECT_TRUE(schedule.due(t0 + 999ms).empty());
    EXPECT_EQ(schedule.due(t0 + 1s), std::vector<UserId>{alice}) << "once, for all of them";
    EXPECT_TRUE(schedule.due(t0 + 5s).empty());
    EXPECT_FALSE(schedule.next());
    // The empty due() at 5 s left no mark: the pace still counts from the reading at 1 s, so this
    // change waits until 2 s.
    EXPECT_FALSE(schedule.changed(alice, t0 + 1500ms)) << "a second after the postponed reading";
    EXPECT_EQ(schedule.due(t0 + 2s), std::vector<UserId>{alice});
    EXPECT_TRUE(schedule.changed(alice, t0 + 10s)) << "after a quiet spell: at once again";
}

TEST(ReloadScheduleTest, AUserRewritingInALoopIsReadAtThePaceAndLastAfterTheLastWrite) {
    ReloadSchedule schedule(1s);
    const SteadyTime t0{100s};
    std::vector<SteadyTime> reads;
    SteadyTime lastChange;
    // A change every 7 ms for 3.5 s; the caller looks at due() every millisecond.
    for (auto at = t0; at < t0 + 5s; at += 1ms) {
        if (at < t0 + 3500ms && (at - t0) % 7ms == 0ms) {
            lastChange = at;
            if (schedule.changed(alice, at)) reads.push_back(at);
        }
        for (const UserId user : schedule.due(at)) {
            EXPECT_EQ(user, alice);
            reads.push_back(at);
        }
    }
    ASSERT_FALSE(reads.empty());
    for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_GE(reads[i] - reads[i - 1], 1s) << i;
    // Readings fall at 0, 1, 2, 3 and 4 s; the last one covers the final write at 3493 ms.
    EXPECT_LE(reads.size(), 5u);
    EXPECT_GE(reads.back(), lastChange) << "the last write is read";
}

TEST(ReloadScheduleTest, UsersArePacedApart) {
    ReloadSchedule schedule(1s);
    const SteadyTime t0{100s};
    EXPECT_TRUE(schedule.changed(alice, t0));
    EXPECT_FALSE(schedule.changed(alice, t0 + 100ms));
    EXPECT_TRUE(schedule.changed(bob, t0 + 200ms)) << "bob's change waits for nobody";
    EXPECT_FALSE(schedule.changed(bob, t0 + 300ms));
    // Both users wait now, alice until 1000 ms and bob until 200 + 1000 = 1200 ms; next() gives
    // the earlier.
    EXPECT_EQ(schedule.next(), t0 + 1s);
    EXPECT_EQ(schedule.due(t0 + 1s), std::vector<UserId>{alice});
    EXPECT_EQ(schedule.next(), t0 + 1200ms);
    EXPECT_EQ(schedule.due(t0 + 1200ms), std::vector<UserId>{bob});
}

}  // namespace
}  // namespace norvane
