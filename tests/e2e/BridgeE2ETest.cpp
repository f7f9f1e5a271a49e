// The bridge in a real WebKitGTK page: the injected script, the message
// handler with reply, event delivery, and Capacitor's own client.
#include <gtest/gtest.h>

#include "tests/e2e/E2EApp.h"
#include "tests/e2e/TestPlugins.h"

namespace norvane {
namespace {

class BridgeE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        echo = std::make_shared<EchoPlugin>(app.bridge());
        report = std::make_shared<ReportPlugin>();
        app.bridge().registerPlugin(echo);
        app.bridge().registerPlugin(report);
    }

    // Launches (which loads the start address) and then `page`, if any.
    Json runPage(const std::string& page) {
        app.launch();
        if (!page.empty()) app.delegate().webView()->load("capacitor://localhost/" + page);
        if (!app.spinUntil([&] { return report->report.has_value(); })) return Json{{"fatal", "the page never reported"}};
        return *report->report;
    }

    E2EApp app;
    std::shared_ptr<EchoPlugin> echo;
    std::shared_ptr<ReportPlugin> report;
};

TEST_F(BridgeE2ETest, PageCallsPluginsAndReceivesEvents) {
    for (int n = 1; n <= 3; ++n) app.bridge().emit("Echo", "early", {{"n", n}}, true);
    const Json r = runPage("bridge.html");
    ASSERT_FALSE(r.contains("fatal")) << r.dump();

    EXPECT_EQ(r["headers"], app.bridge().headers());
    EXPECT_EQ(r["resolveValue"], (Json{{"value", {{"a", 1}, {"path", "x/y"}, {"when", "1970-01-01T00:00:00.000Z"}}}}));
    EXPECT_EQ(r["resolveNothing"], (Json{{"value", nullptr}}));
    EXPECT_EQ(r["reject"], (Json{{"error", "Missing id"}}));
    EXPECT_EQ(r["malformed"], (Json{{"error", "Malformed call"}}));
    EXPECT_EQ(r["malformedNumber"], (Json{{"error", "Malformed call"}}));
    EXPECT_EQ(r["unknownPlugin"], (Json{{"error", "X.foo is not implemented on macos"}}));
    EXPECT_EQ(r["unknownMethod"], (Json{{"error", "Echo.foo is not implemented on macos"}}));
    EXPECT_EQ(r["optionsArray"], (Json{{"value", Json::object()}}));
    EXPECT_EQ(r["loneSurrogate"], (Json{{"value", {{"title", "Go \xef\xbf\xbd"}, {"key", "\xef\xbf\xbd"}}}}));
    EXPECT_EQ(r["unheldEvents"], Json::array({{{"n", 1}}}));
    EXPECT_EQ(r["heldEvents"], Json::array({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
    EXPECT_EQ(r["afterSecondAddListener"], (Json{{"first", 3}, {"second", 0}}));
    EXPECT_EQ(r["pairOrder"], Json::array({"first", "second"}));
    EXPECT_EQ(r["removeResult"], (Json{{"value", "undefined"}}));
    EXPECT_EQ(r["pingsAfterRemove"], 1);
    EXPECT_EQ(r["callbackIds"], Json::array({"1", "6"}));
    EXPECT_EQ(r["manyInFlight"], true);
    for (const auto& method : r["calls"]) {
        EXPECT_NE(method, "removeListener") << "removing a listener never reaches native code";
        EXPECT_NE(method, "addListener");
    }
    EXPECT_TRUE(app.bridge().isListening("Echo/ping")) << "the native side keeps treating the key as listened";
    EXPECT_EQ(app.bridge().heldCount("Echo/early"), 0u);
}

TEST_F(BridgeE2ETest, CapacitorCoreClientCallsThroughTheHeaders) {
    const Json r = runPage("capacitor-core.html");
    ASSERT_FALSE(r.contains("fatal")) << r.dump();
    EXPECT_EQ(r["value"], (Json{{"a", 1}}));
    EXPECT_EQ(r["rejected"], "Nope");
    EXPECT_EQ(r["beforeRemove"], Json::array({{{"n", 1}}}));
    EXPECT_EQ(r["afterRemove"], 1) << "remove() stops delivery to that callback";
    EXPECT_EQ(r["platform"], "web") << "no handler named \"bridge\", so Capacitor reports the web platform";
}

TEST_F(BridgeE2ETest, StartAddressServesTheBundleAndTheSchemeAnswersAsAStaticServer) {
    const Json r = runPage("");
    ASSERT_FALSE(r.contains("fatal")) << r.dump();
    EXPECT_EQ(r["href"], "capacitor://localhost/");
    EXPECT_EQ(r["hasBridge"], true);
    EXPECT_EQ(r["unknown"], (Json{{"status", 200}, {"type", "application/octet-stream"}, {"length", "6"},
                                  {"cache", "no-cache"}, {"body", "opaque"}}));
    EXPECT_EQ(r["route"]["type"], "text/html") << "client-side routes fall back to index.html";
    EXPECT_EQ(r["missing"], (Json{{"failed", "TypeError"}})) << "a missing file is a failed load, not a 404";
    // The URL parser folds %2e%2e into "..", so the page asks for /etc/hostname
    // inside the bundle: missing, without an extension, so the app's index.
    EXPECT_NE(r["escape"].value("body", "").find("end-to-end bundle"), std::string::npos) << r["escape"].dump();
    ASSERT_TRUE(app.delegate().window());
    EXPECT_TRUE(app.delegate().window()->isVisible());
}

}  // namespace
}  // namespace norvane

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
