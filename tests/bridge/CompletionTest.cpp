#include "app/bridge/Completion.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(CompletionTest, TheFirstAnswerIsSentOnce) {
    std::vector<Completion::Answer> sent;
    {
        Completion completion([&](Completion::Answer answer) { sent.push_back(std::move(answer)); });
        Completion moved(std::move(completion));  // the moved-from one owes nothing
        moved(Json{{"ok", true}});
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<Json>(sent[0]), (Json{{"ok", true}}));
}

// A plugin that answers twice or never is a bug the checked builds (the
// sanitizer tree) must catch; release builds ignore a second answer.
TEST(CompletionDeathTest, AnsweringTwiceOrNeverStopsACheckedBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Completion completion([](Completion::Answer) {});
            completion();
            completion();
        },
        "answered twice");
    EXPECT_DEATH({ Completion completion([](Completion::Answer) {}); }, "dropped without an answer");
#endif
}

}  // namespace
}  // namespace norvane
