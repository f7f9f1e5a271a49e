#include "app/bridge/Bridge.h"
#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/RecordingWebView.h"
#include "tests/fakes/TestPlugin.h"

namespace norvane {
namespace {

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() : loop(clock), bridge(loop, log) {
        plugin = std::make_shared<TestPlugin>("Window", std::vector<std::string>{"setChrome", "setMenus"},
                                              std::vector<std::string>{"action"});
        bridge.registerPlugin(plugin);
        bridge.setWebView(view);
    }

    // Posts a body as the page would and returns every reply it produced.
    std::vector<ScriptReplyValue> post(const std::optional<Json>& body) {
        std::vector<ScriptReplyValue> replies;
        bridge.didReceiveScriptMessage(body, [&replies](ScriptReplyValue value) { replies.push_back(std::move(value)); });
        loop.runUntilIdle();
        return replies;
    }

    static std::string errorOf(const std::vector<ScriptReplyValue>& replies) {
        if (replies.size() != 1 || !std::holds_alternative<std::string>(replies[0])) return "<not one error>";
        return std::get<std::string>(replies[0]);
    }

    FakeClock clock;
    FakeMainLoop loop;
    CaptureLog log;
    Bridge bridge;
    std::shared_ptr<TestPlugin> plugin;
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
};

TEST_F(BridgeTest, RejectsMalformedAndUnknownCallsWithTheirTexts) {
    const struct {
        std::optional<Json> body;
        const char* error;
    } cases[] = {
        {std::nullopt, "Malformed call"},
        {Json::array({"Window", "setChrome"}), "Malformed call"},
        {Json(42), "Malformed call"},
        {Json{{"pluginId", "Window"}}, "Malformed call"},
        {Json{{"pluginId", 7}, {"methodName", "setChrome"}}, "Malformed call"},
        {Json{{"pluginId", "Window"}, {"methodName", Json::array()}}, "Malformed call"},
        {Json{{"pluginId", "Window"}, {"methodName", "foo"}}, "Window.foo is not implemented on macos"},
        {Json{{"pluginId", "Window"}, {"methodName", "setchrome"}}, "Window.setchrome is not implemented on macos"},
        {Json{{"pluginId", "Nobody"}, {"methodName", "setChrome"}}, "Nobody.setChrome is not implemented on macos"},
        {Json{{"pluginId", "Nobody"}, {"methodName", "addListener"}}, "Nobody.addListener is not implemented on macos"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(post(c.body)), c.error) << (c.body ? c.body->dump() : "none");
    EXPECT_TRUE(plugin->calls.empty());
}

TEST_F(BridgeTest, OptionsThatAreNotADictionaryArriveEmpty) {
    for (const Json& options : {Json::array({1, 2}), Json(5), Json("text"), Json(nullptr)}) {
        plugin->calls.clear();
        post(Json{{"pluginId", "Window"}, {"methodName", "setChrome"}, {"options", options}});
        ASSERT_EQ(plugin->calls.size(), 1u);
        EXPECT_EQ(plugin->calls[0].options, Json::object()) << options.dump();
    }
    post(Json{{"pluginId", "Window"}, {"methodName", "setMenus"}, {"options", {{"a", {1, "b"}}}}});
    EXPECT_EQ(plugin->calls.back().options, (Json{{"a", {1, "b"}}}));
}

TEST_F(BridgeTest, ResolvesWithValueOrNullAndRejectsWithThePluginErrorText) {
    plugin->onCall = [](const std::string& method, const Json&, Completion done) {
        if (method == "setChrome") return done(Json{{"ok", true}});
        done(PluginError{"Missing id"});
    };
    auto value = post(Json{{"pluginId", "Window"}, {"methodName", "setChrome"}});
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(std::get<Json>(value[0]), (Json{{"ok", true}}));
    EXPECT_EQ(errorOf(post(Json{{"pluginId", "Window"}, {"methodName", "setMenus"}})), "Missing id");

    plugin->onCall = nullptr;  // answers with nothing
    auto nothing = post(Json{{"pluginId", "Window"}, {"methodName", "setMenus"}});
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_TRUE(std::get<Json>(nothing[0]).is_null());
}

TEST_F(BridgeTest, HandleRunsOnALaterIterationAndMayAnswerMuchLater) {
    std::optional<Completion> parked;
    plugin->onCall = [&](const std::string&, const Json&, Completion done) { parked.emplace(std::move(done)); };
    std::vector<ScriptReplyValue> replies;
    bridge.didReceiveScriptMessage(Json{{"pluginId", "Window"}, {"methodName", "setChrome"}},
                                   [&](ScriptReplyValue v) { replies.push_back(std::move(v)); });
    EXPECT_TRUE(plugin->calls.empty()) << "handle must not run inside the message handler";
    loop.runUntilIdle();
    ASSERT_TRUE(parked);
    EXPECT_TRUE(replies.empty());
    (*parked)(Json("late"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<Json>(replies[0]), Json("late"));
    const auto& line = log.lines.back();
    EXPECT_EQ(line.message, "Window.setChrome");
    EXPECT_EQ(line.level, LogLevel::debug);
    EXPECT_EQ(line.subsystem, "com.wrenfield.app");
    EXPECT_EQ(line.category, "bridge");
}

TEST_F(BridgeTest, HeldEventsWaitForTheirListenerThenArriveOldestFirstAfterTheReply) {
    bridge.emit("Window", "action", {{"n", 1}}, true);
    bridge.emit("Window", "action", {{"n", 2}}, true);
    EXPECT_TRUE(view->scripts.empty());
    EXPECT_EQ(bridge.heldCount("Window/action"), 2u);

    std::vector<std::string> order;
    bridge.didReceiveScriptMessage(Json{{"pluginId", "Window"}, {"methodName", "addListener"}, {"options", {{"eventName", "action"}}}},
                                   [&](ScriptReplyValue v) {
                                       EXPECT_TRUE(std::get<Json>(v).is_null());
                                       order.push_back("reply with " + std::to_string(view->scripts.size()) + " scripts");
                                   });
    EXPECT_EQ(order, std::vector<std::string>{"reply with 0 scripts"});
    ASSERT_EQ(view->scripts.size(), 2u);
    EXPECT_EQ(view->scripts[0], R"(window.__norvaneEmit && window.__norvaneEmit("Window", "action", {"n":1}))");
    EXPECT_EQ(view->scripts[1], R"(window.__norvaneEmit && window.__norvaneEmit("Window", "action", {"n":2}))");
    EXPECT_EQ(bridge.heldCount("Window/action"), 0u);
    EXPECT_TRUE(plugin->calls.empty()) << "addListener with an event name never reaches the plugin";

    post(Json{{"pluginId", "Window"}, {"methodName", "addListener"}, {"options", {{"eventName", "action"}}}});
    EXPECT_EQ(view->scripts.size(), 2u) << "a second addListener delivers nothing more";
    bridge.emit("Window", "action", {{"n", 3}}, true);
    EXPECT_EQ(view->scripts.size(), 3u) << "once listened, held events go straight out";
}

TEST_F(BridgeTest, UnheldEventsGoOutAtOnceAndAreLostWithoutAView) {
    bridge.emit("Window", "action", {{"action", "rewards"}}, false);
    ASSERT_EQ(view->scripts.size(), 1u);
    EXPECT_EQ(view->scripts[0], R"(window.__norvaneEmit && window.__norvaneEmit("Window", "action", {"action":"rewards"}))");
    EXPECT_FALSE(bridge.isListening("Window/action"));

    view.reset();
    bridge.emit("Window", "action", {{"action", "x"}}, false);  // no view: dropped, no crash
    bridge.emit("Window", "action", {{"action", "x"}}, true);
    EXPECT_EQ(bridge.heldCount("Window/action"), 1u);
}

TEST_F(BridgeTest, AddListenerWithoutATextEventNameIsAnOrdinaryCall) {
    post(Json{{"pluginId", "Window"}, {"methodName", "addListener"}, {"options", {{"eventName", 3}}}});
    ASSERT_EQ(plugin->calls.size(), 1u);
    EXPECT_EQ(plugin->calls[0].method, "addListener");
    EXPECT_TRUE(bridge.isListening("Window/action") == false);
}

TEST_F(BridgeTest, EventScriptsStayValidForAwkwardNamesAndDropUnencodablePayloads) {
    bridge.emit("Win\"dow/x", "a</script>", {{"url", "https://x/y"}}, false);
    ASSERT_EQ(view->scripts.size(), 1u);
    EXPECT_EQ(view->scripts[0],
              R"(window.__norvaneEmit && window.__norvaneEmit("Win\"dow\/x", "a<\/script>", {"url":"https:\/\/x\/y"}))");

    bridge.emit("Window", "action", {{"bad", std::string("\xff\xfe")}}, false);
    EXPECT_EQ(view->scripts.size(), 1u) << "a payload that cannot be encoded is dropped";
}

TEST_F(BridgeTest, EveryBodyGetsExactlyOneReply) {
    Json deep = Json::array();
    Json* cursor = &deep;
    for (int i = 1; i < maxMessageDepth; ++i) {  // the deepest value a page can post
        cursor->push_back(Json::array());
        cursor = &cursor->back();
    }
    const std::optional<Json> bodies[] = {
        std::nullopt, Json(), Json(true), Json(1.5), Json(std::string(1 << 20, 'x')), deep,
        Json{{"pluginId", "Window"}, {"methodName", "setChrome"}, {"options", deep}},
        Json{{"pluginId", std::string(100000, 'p')}, {"methodName", "m"}},
    };
    for (const auto& body : bodies) EXPECT_EQ(post(body).size(), 1u);
}

// A plugin that answers twice has a bug that checked builds stop at
// (CompletionDeathTest); a release build must still pass on only the first
// answer, at once or later: the web view's reply may be used once only.
TEST_F(BridgeTest, APluginThatAnswersTwiceRepliesOnceInARelease) {
#ifndef NDEBUG
    GTEST_SKIP() << "this build stops at the second answer";
#else
    std::optional<Completion> answeredAlready;
    plugin->onCall = [&](const std::string& method, const Json&, Completion done) {
        if (method == "setChrome") {
            done(Json("first"));
            done(PluginError{"second"});
            return;
        }
        done(PluginError{"first"});
        answeredAlready.emplace(std::move(done));
    };
    const auto twice = post(Json{{"pluginId", "Window"}, {"methodName", "setChrome"}});
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(std::get<Json>(twice[0]), Json("first"));

    std::vector<ScriptReplyValue> later;
    bridge.didReceiveScriptMessage(Json{{"pluginId", "Window"}, {"methodName", "setMenus"}},
                                   [&](ScriptReplyValue v) { later.push_back(std::move(v)); });
    loop.runUntilIdle();
    ASSERT_TRUE(answeredAlready);
    (*answeredAlready)(Json("again, much later"));
    EXPECT_EQ(errorOf(later), "first");
#endif
}

TEST_F(BridgeTest, InstallAddsTheHandlerAndTheScriptAtDocumentStartInTheMainFrame) {
    RecordingConfiguration configuration;
    bridge.install(configuration);
    ASSERT_TRUE(configuration.handlers.contains("norvane"));
    ASSERT_EQ(configuration.userScripts.size(), 1u);
    const auto& script = configuration.userScripts[0];
    EXPECT_EQ(script.injectionTime, UserScript::InjectionTime::documentStart);
    EXPECT_EQ(script.frames, UserScript::Frames::mainFrameOnly);
    EXPECT_NE(script.source.find(R"("methods":[{"name":"setChrome","rtype":"promise"})"), std::string::npos);

    std::vector<ScriptReplyValue> replies;
    configuration.handlers["norvane"](Json{{"pluginId", "Window"}, {"methodName", "nope"}},
                                      [&](ScriptReplyValue v) { replies.push_back(v); });
    EXPECT_EQ(errorOf(replies), "Window.nope is not implemented on macos");
}

TEST_F(BridgeTest, ALaterPluginOfTheSameNameReplacesTheFirst) {
    auto second = std::make_shared<TestPlugin>("Window", std::vector<std::string>{"other"});
    bridge.registerPlugin(second);
    EXPECT_EQ(errorOf(post(Json{{"pluginId", "Window"}, {"methodName", "setChrome"}})),
              "Window.setChrome is not implemented on macos");
    post(Json{{"pluginId", "Window"}, {"methodName", "other"}});
    EXPECT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(bridge.headers().size(), 1u);
}

}  // namespace
}  // namespace norvane
