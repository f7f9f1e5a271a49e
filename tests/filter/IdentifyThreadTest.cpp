#include "platform/linux/filter/IdentifyThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace norvane {
namespace {

using namespace std::chrono_literals;

TEST(IdentifyThreadTest, AStuckLookupCostsTheCallerOnlyTheDeadline) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> made{0};
    PacketHeaders::Tuple stuck;
    stuck.localPort = 1;
    PacketHeaders::Tuple fine;
    fine.localPort = 2;
    IdentifyThread identify(
        [&]() -> IdentifyThread::Lookup {
            ++made;
            return [&, released](const PacketHeaders::Tuple& flow) -> std::optional<std::string> {
                if (flow.localPort == 1) released.wait();  // a process that never answers
                return "app" + std::to_string(flow.localPort);
            };
        },
        50ms);
    EXPECT_EQ(identify.identify(fine), "app2");
    EXPECT_EQ(identify.identify(stuck), std::nullopt);
    // The next lookup runs on a fresh thread, not behind the stuck one.
    EXPECT_EQ(identify.identify(fine), "app2");
    EXPECT_EQ(made.load(), 2);
    // Only so many threads are left behind; after that lookups give up at once.
    for (int i = 1; i < IdentifyThread::maxStuck; ++i) EXPECT_EQ(identify.identify(stuck), std::nullopt);
    EXPECT_EQ(identify.identify(fine), std::nullopt);
    EXPECT_EQ(made.load(), IdentifyThread::maxStuck) << "the first thread and the fresh ones, each left in turn";
    release.set_value();
    // Once the stuck threads end, lookups work again.
    std::optional<std::string> name;
    for (int i = 0; i < 500 && !name; ++i) {
        name = identify.identify(fine);
        if (!name) std::this_thread::sleep_for(10ms);  // waiting for the left threads to end, not for timing
    }
    EXPECT_EQ(name, "app2");
}

}  // namespace
}  // namespace norvane
