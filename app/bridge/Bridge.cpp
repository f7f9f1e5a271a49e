#include "app/bridge/Bridge.h"

#include <algorithm>

#include "app/bridge/BridgeScript.h"
#include "platform/JsonText.h"

namespace norvane {
namespace {

std::string listenerKey(const std::string& pluginId, const std::string& eventName) {
    return pluginId + "/" + eventName;
}

std::string notImplemented(const std::string& pluginId, const std::string& methodName) {
    return pluginId + "." + methodName + " is not implemented on macos";
}

const std::string* textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

Bridge::Bridge(MainLoop& loop, LogSink& log) : loop(loop), log(log, "com.wrenfield.app", "bridge") {}

void Bridge::registerPlugin(std::shared_ptr<MacPlugin> plugin) {
    const auto name = plugin->name();
    if (!plugins.contains(name)) registrationOrder.push_back(name);
    plugins[name] = std::move(plugin);
}

Json Bridge::headers() const {
    std::vector<std::shared_ptr<MacPlugin>> ordered;
    for (const auto& name : registrationOrder) ordered.push_back(plugins.at(name));
    return pluginHeaders(ordered);
}

void Bridge::install(WebViewConfiguration& configuration) {
    // The configuration's handler lives as long as the web view; the bridge
    // lives as long as the process, so a plain pointer is safe here.
    configuration.addScriptMessageHandlerWithReply(
        handlerName, [this](std::optional<Json> body, ScriptReply reply) { didReceiveScriptMessage(body, std::move(reply)); });
    configuration.addUserScript({bridgeScript(handlerName, headers()), UserScript::InjectionTime::documentStart,
                                 UserScript::Frames::mainFrameOnly});
}

size_t Bridge::heldCount(const std::string& key) const {
    const auto it = held.find(key);
    return it == held.end() ? 0 : it->second.size();
}

void Bridge::emit(const std::string& pluginId, const std::string& eventName, const Json& data, bool hold) {
    const auto key = listenerKey(pluginId, eventName);
    if (hold && !listening.contains(key)) {
        held[key].push_back(data);
        return;
    }
    deliver(pluginId, eventName, data);
}

void Bridge::deliver(const std::string& pluginId, const std::string& eventName, const Json& data) {
    const auto view = webView.lock();
    if (!view) return;  // the event is lost with the view
    const auto json = compactJson(data);
    if (!json) return;  // undeliverable payloads are dropped silently
    view->evaluateJavaScript("window.__norvaneEmit && window.__norvaneEmit(" + jsonStringLiteral(pluginId) + ", " +
                             jsonStringLiteral(eventName) + ", " + *json + ")");
}

void Bridge::didReceiveScriptMessage(const std::optional<Json>& body, ScriptReply reply) {
    if (!body || !body->is_object()) return reply(std::string("Malformed call"));
    const auto* pluginId = textMember(*body, "pluginId");
    const auto* methodName = textMember(*body, "methodName");
    if (!pluginId || !methodName) return reply(std::string("Malformed call"));

    const auto found = plugins.find(*pluginId);
    if (found == plugins.end()) return reply(notImplemented(*pluginId, *methodName));
    auto plugin = found->second;
    const bool isAddListener = *methodName == "addListener";
    if (!isAddListener) {
        const auto methods = plugin->methods();
        if (std::find(methods.begin(), methods.end(), *methodName) == methods.end())
            return reply(notImplemented(*pluginId, *methodName));
    }

    const auto options = body->find("options");
    Json arguments = options != body->end() && options->is_object() ? *options : Json::object();

    if (isAddListener) {
        if (const auto* eventName = textMember(arguments, "eventName")) {
            const auto key = listenerKey(*pluginId, *eventName);
            listening.insert(key);
            reply(Json(nullptr));
            auto kept = held.extract(key);
            if (!kept.empty())
                for (const auto& data : kept.mapped()) deliver(*pluginId, *eventName, data);
            return;
        }
    }

    log.debug(*pluginId + "." + *methodName);
    loop.post([plugin, method = *methodName, arguments = std::move(arguments), reply = std::move(reply)]() mutable {
        plugin->handle(method, arguments, Completion([reply = std::move(reply)](Completion::Answer answer) {
            if (auto* error = std::get_if<PluginError>(&answer)) return reply(error->errorDescription());
            reply(std::move(std::get<Json>(answer)));
        }));
    });
}

}  // namespace norvane
