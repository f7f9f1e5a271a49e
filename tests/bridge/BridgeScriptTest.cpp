#include "app/bridge/BridgeScript.h"

#include <gtest/gtest.h>

#include "platform/JsonText.h"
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

}  // namespace
}  // namespace norvane
