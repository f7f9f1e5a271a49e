#include "platform/linux/filter/IdentifyQueue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <future>
#include <system_error>

namespace norvane {
namespace {

using namespace std::chrono_literals;

constexpr UserId alice = 1000;
constexpr UserId bob = 1001;
constexpr std::uint16_t stuckPort = 1;

PacketHeaders::Tuple flowFrom(std::uint16_t port) {
    PacketHeaders::Tuple flow;
    flow.localPort = port;
    return flow;
}

// Names every flow "app<port>", except that a lookup for stuckPort waits
// until the test releases it (a process that does not answer).
class Lookups {
public:
    IdentifyThread::MakeLookup make() {
        return [released = released]() -> IdentifyThread::Lookup {
            return [released](const PacketHeaders::Tuple& flow) -> std::optional<std::string> {
                if (flow.localPort == stuckPort) released.wait();
                return "app" + std::to_string(flow.localPort);
            };
        };
    }
    void release() {
        if (!done) release_.set_value();
        done = true;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released = release_.get_future().share();
    bool done = false;
};

// Releases the stuck lookups however the test ends, before the queue waits for them.
struct ReleaseAtEnd {
    Lookups& lookups;
    ~ReleaseAtEnd() { lookups.release(); }
};

// Waits (bounded) for `count` more answers, in the order they came.
std::vector<IdentifyQueue::Answer> answers(IdentifyQueue& queue, std::size_t count) {
    std::vector<IdentifyQueue::Answer> got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < count) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{queue.readyFd(), POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        for (auto& answer : queue.takeAnswers()) got.push_back(std::move(answer));
    }
    return got;
}

TEST(IdentifyQueueTest, OneUsersStuckLookupIsNoOneElsesWait) {
    Lookups lookups;
    IdentifyQueue queue(lookups.make(), 10min);  // the deadline never comes into it
    const ReleaseAtEnd releaseAtEnd{lookups};
    queue.request(alice, 1, flowFrom(stuckPort));
    queue.request(alice, 2, flowFrom(2));
    queue.request(bob, 3, flowFrom(3));
    const auto first = answers(queue, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].user, bob);
    EXPECT_EQ(first[0].ticket, 3u);
    EXPECT_EQ(first[0].name, "app3");
    // Alice's own lookups wait in her lane, in order.
    lookups.release();
    const auto hers = answers(queue, 2);
    ASSERT_EQ(hers.size(), 2u);
    EXPECT_EQ(hers[0].ticket, 1u);
    EXPECT_EQ(hers[0].name, "app1");
    EXPECT_EQ(hers[1].ticket, 2u);
    EXPECT_EQ(hers[1].name, "app2");
}

TEST(IdentifyQueueTest, LookupsStuckPastTheDeadlineLeaveOnlyTheirOwnUserUnidentified) {
    Lookups lookups;
    IdentifyQueue queue(lookups.make(), 20ms);
    const ReleaseAtEnd releaseAtEnd{lookups};
    std::uint64_t ticket = 0;
    for (int i = 0; i < IdentifyThread::maxStuck; ++i) queue.request(alice, ++ticket, flowFrom(stuckPort));
    queue.request(alice, ++ticket, flowFrom(2));
    const auto hers = answers(queue, ticket);
    ASSERT_EQ(hers.size(), ticket);
    for (const auto& answer : hers) EXPECT_EQ(answer.name, std::nullopt) << answer.ticket;
    // Alice's lookups are overloaded; Bob's are not.
    queue.request(bob, ++ticket, flowFrom(3));
    const auto his = answers(queue, 1);
    ASSERT_EQ(his.size(), 1u);
    EXPECT_EQ(his[0].name, "app3");
}

// Waits (bounded) until no thread of the budget runs any more (idle lanes ended).
bool allEnded(const ThreadBudget& budget, IdentifyQueue& queue) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (budget.running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd ready{queue.readyFd(), POLLIN, 0};
        poll(&ready, 1, 10);  // an ending lane wakes the queue so that it is joined
        (void)queue.takeAnswers();
    }
    return true;
}

TEST(IdentifyQueueTest, AThreadThatCannotStartLeavesTheFlowUnidentifiedAndNothingThrown) {
    Lookups lookups;
    // The system refuses the first threads (the service's task limit).
    auto refusals = std::make_shared<int>(2);
    auto budget = std::make_shared<ThreadBudget>(IdentifyQueue::maxThreads, [refusals](std::function<void()> body) {
        if (*refusals > 0) {
            --*refusals;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    });
    const ReleaseAtEnd releaseAtEnd{lookups};
    {
        IdentifyQueue queue(lookups.make(), 10min, budget);
        queue.request(alice, 1, flowFrom(2));  // no lane thread
        auto got = answers(queue, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].ticket, 1u);
        EXPECT_EQ(got[0].name, std::nullopt);
        queue.request(alice, 2, flowFrom(3));  // a lane, but no thread for its lookup
        got = answers(queue, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, std::nullopt);
        // Threads to be had again: the same user is named as before.
        queue.request(alice, 3, flowFrom(4));
        got = answers(queue, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, "app4");
        queue.request(bob, 4, flowFrom(5));
        got = answers(queue, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].name, "app5");
    }  // and ends without waiting for a thread that never started
    EXPECT_EQ(budget->running(), 0u);
}

TEST(IdentifyQueueTest, LookupThreadsStayWithinTheBudgetAndIdleLanesGiveTheirsBack) {
    Lookups lookups;
    const ReleaseAtEnd releaseAtEnd{lookups};
    // Room for one lane and its lookup thread.
    auto budget = std::make_shared<ThreadBudget>(2);
    IdentifyQueue queue(lookups.make(), 10min, budget, 50ms);
    queue.request(alice, 1, flowFrom(2));
    auto got = answers(queue, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "app2");
    EXPECT_LE(budget->running(), 2u);
    // Bob finds no thread while Alice's lane lives...
    queue.request(bob, 2, flowFrom(3));
    got = answers(queue, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].user, bob);
    EXPECT_EQ(got[0].name, std::nullopt);
    // ...and gets one once it has been idle long enough to end.
    ASSERT_TRUE(allEnded(*budget, queue)) << budget->running() << " threads still run";
    queue.request(bob, 3, flowFrom(4));
    got = answers(queue, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "app4");
    // Alice's lane is made afresh when she asks again.
    ASSERT_TRUE(allEnded(*budget, queue));
    queue.request(alice, 4, flowFrom(5));
    got = answers(queue, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "app5");
}

}  // namespace
}  // namespace norvane
