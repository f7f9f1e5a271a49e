#include "app/bridge/BridgeScript.h"

#include "platform/JsonText.h"
#include "app/bridge/MacPlugin.h"

namespace norvane {
namespace {

// The three fixed pieces are a contract with the page: keep them byte for byte.
constexpr const char* firstPiece =
    "(() => {\n"
    "  const handler = window.webkit.messageHandlers.";

constexpr const char* secondPiece =
    ";\n"
    "  const listeners = new Map();\n"
    "  let nextId = 1;\n"
    "  const cap = (window.Capacitor = window.Capacitor || {});\n"
    "  cap.PluginHeaders = ";

constexpr const char* thirdPiece =
    ";\n"
    "  cap.nativePromise = (pluginId, methodName, options) => {\n"
    "    if (methodName === \"removeListener\") {\n"
    "      listeners.delete(options && options.callbackId);\n"
    "      return Promise.resolve();\n"
    "    }\n"
    "    return handler.postMessage({ pluginId, methodName, options: options || {} });\n"
    "  };\n"
    "  cap.nativeCallback = (pluginId, methodName, options, callback) => {\n"
    "    const callbackId = String(nextId++);\n"
    "    if (methodName === \"addListener\") {\n"
    "      listeners.set(callbackId, { pluginId, eventName: options && options.eventName, callback });\n"
    "      // So the native side can hand over what fired before anyone listened.\n"
    "      handler.postMessage({ pluginId, methodName, options: { eventName: options && options.eventName } });\n"
    "    }\n"
    "    return callbackId;\n"
    "  };\n"
    "  window.__norvaneEmit = (pluginId, eventName, data) => {\n"
    "    for (const l of listeners.values()) {\n"
    "      if (l.pluginId === pluginId && l.eventName === eventName) {\n"
    "        try { l.callback(data); } catch (e) { console.error(e); }\n"
    "      }\n"
    "    }\n"
    "  };\n"
    "})();";

Json method(const std::string& name, const char* rtype) { return Json{{"name", name}, {"rtype", rtype}}; }

}  // namespace

Json pluginHeaders(const std::vector<std::shared_ptr<MacPlugin>>& plugins) {
    Json headers = Json::array();
    for (const auto& plugin : plugins) {
        Json methods = Json::array();
        for (const auto& name : plugin->methods()) methods.push_back(method(name, "promise"));
        if (!plugin->events().empty()) {
            methods.push_back(method("addListener", "callback"));
            methods.push_back(method("removeListener", "promise"));
        }
        headers.push_back(Json{{"name", plugin->name()}, {"methods", std::move(methods)}});
    }
    return headers;
}

std::string bridgeScript(const std::string& handlerName, const Json& headers) {
    // Headers hold only texts; invalid UTF-8 in a name is replaced rather than
    // allowed to break the script.
    return firstPiece + handlerName + secondPiece + compactJsonLossy(headers) + thirdPiece;
}

}  // namespace norvane
