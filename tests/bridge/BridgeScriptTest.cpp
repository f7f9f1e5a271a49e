#include "app/bridge/BridgeScript.h"

#include <gtest/gtest.h>

#include "app/bridge/JsonText.h"
#include "tests/fakes/TestPlugin.h"

namespace norvane {
namespace {

TEST(PluginHeadersTest, ListenerMethodsOnlyForPluginsWithEvents) {
    const std::vector<std::shared_ptr<MacPlugin>> plugins{
        std::make_shared<TestPlugin>("Window", std::vector<std::string>{"setChrome", "setMenus"}, std::vector<std::string>{"action"}),
        std::make_shared<TestPlugin>("Quiet", std::vector<std::string>{"b", "a"}),
        std::make_shared<TestPlugin>("Empty", std::vector<std::string>{}),
    };
    EXPECT_EQ(compactJson(pluginHeaders(plugins)).value(),
              R"([{"methods":[{"name":"setChrome","rtype":"promise"},{"name":"setMenus","rtype":"promise"},)"
              R"({"name":"addListener","rtype":"callback"},{"name":"removeListener","rtype":"promise"}],"name":"Window"},)"
              R"({"methods":[{"name":"b","rtype":"promise"},{"name":"a","rtype":"promise"}],"name":"Quiet"},)"
              R"({"methods":[],"name":"Empty"}])");
}

TEST(BridgeScriptTest, IsTheThreeFixedPiecesAroundHandlerAndHeaders) {
    const std::string expected = R"JS((() => {
  const handler = window.webkit.messageHandlers.norvane;
  const listeners = new Map();
  let nextId = 1;
  const cap = (window.Capacitor = window.Capacitor || {});
  cap.PluginHeaders = [{"methods":[],"name":"A\/B"}];
  cap.nativePromise = (pluginId, methodName, options) => {
    if (methodName === "removeListener") {
      listeners.delete(options && options.callbackId);
      return Promise.resolve();
    }
    return handler.postMessage({ pluginId, methodName, options: options || {} });
  };
  cap.nativeCallback = (pluginId, methodName, options, callback) => {
    const callbackId = String(nextId++);
    if (methodName === "addListener") {
      listeners.set(callbackId, { pluginId, eventName: options && options.eventName, callback });
      // So the native side can hand over what fired before anyone listened.
      handler.postMessage({ pluginId, methodName, options: { eventName: options && options.eventName } });
    }
    return callbackId;
  };
  window.__norvaneEmit = (pluginId, eventName, data) => {
    for (const l of listeners.values()) {
      if (l.pluginId === pluginId && l.eventName === eventName) {
        try { l.callback(data); } catch (e) { console.error(e); }
      }
    }
  };
})();)JS";
    const std::vector<std::shared_ptr<MacPlugin>> plugins{std::make_shared<TestPlugin>("A/B", std::vector<std::string>{})};
    EXPECT_EQ(bridgeScript("norvane", pluginHeaders(plugins)), expected);
}

TEST(JsonTextTest, LiteralsEscapeQuotesSlashesAndControlsAndSurviveBadUtf8) {
    const struct {
        std::string text;
        const char* literal;
    } cases[] = {
        {"Window", R"("Window")"},
        {"a\"b/c\\d", R"("a\"b\/c\\d")"},
        {"line\nbreak\t", R"("line\nbreak\t")"},
        {std::string("\x01", 1), R"("\u0001")"},
        {"\xff", "\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.text), c.literal) << c.text;
    EXPECT_FALSE(compactJson(Json{{"k", "\xc3"}}).has_value());
}

TEST(JsonTextTest, MessagesNestedPastTheLimitAreRefusedBeforeParsing) {
    const auto nested = [](int depth, const std::string& inner = "") {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(parseMessage(nested(maxMessageDepth)));
    EXPECT_FALSE(parseMessage(nested(maxMessageDepth + 1)));
    EXPECT_FALSE(parseMessage(nested(1000000)));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parseMessage("[\"" + std::string(10000, '[') + "\\\"\"]"));
    EXPECT_FALSE(parseMessage("{\"a\":"));
}

}  // namespace
}  // namespace norvane
