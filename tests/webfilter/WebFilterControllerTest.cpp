#include "app/webfilter/WebFilterController.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(WebFilterControllerTest, KeepsRulesInMemoryAndStaysOff) {
    WebFilterController filter;
    EXPECT_EQ(filter.status(), WebFilterController::Status::off);
    EXPECT_STREQ(WebFilterController::statusText(WebFilterController::Status::pending), "pending");
    EXPECT_STREQ(WebFilterController::statusText(WebFilterController::Status::on), "on");
    EXPECT_FALSE(filter.appliedRules());
    filter.rules = Json{{"blocked", {"a.com"}}};
    int done = 0;
    filter.apply([&] { ++done; });
    EXPECT_EQ(filter.appliedRules(), filter.rules);
    std::optional<WebFilterController::Status> enabled;
    filter.enable([&](WebFilterController::Status status) { enabled = status; });
    EXPECT_EQ(enabled, WebFilterController::Status::off);
    filter.start([&] { ++done; });
    EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace norvane
