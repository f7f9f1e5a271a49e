#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "app/bridge/MacPlugin.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/WebView.h"

namespace norvane {

// The single object between the page and the plugins: routes each posted call
// to its plugin and settles the page's promise with the answer, and delivers
// plugin events to the page, holding some back until the page listens.
class Bridge {
public:
    static constexpr const char* handlerName = "norvane";

    Bridge(MainLoop& loop, LogSink& log);

    // Registers under the plugin's name, replacing one of the same name. Register
    // everything before install(): the page's headers are fixed there.
    void registerPlugin(std::shared_ptr<MacPlugin> plugin);

    // Attaches the message handler and the bridge script (document start, main
    // frame only) to a configuration before the web view is made from it.
    void install(WebViewConfiguration& configuration);

    // The view that events are sent to; held weakly.
    void setWebView(std::weak_ptr<WebView> view) { webView = std::move(view); }

    // Sends an event to the page. With `hold`, an event whose key no page has
    // listened to yet is kept until one does.
    void emit(const std::string& pluginId, const std::string& eventName, const Json& data, bool hold);

    // One posted message; `reply` is called exactly once, now or later.
    void didReceiveScriptMessage(const std::optional<Json>& body, ScriptReply reply);

    // The headers in registration order; what install() publishes to the page.
    [[nodiscard]] Json headers() const;

    [[nodiscard]] bool isListening(const std::string& key) const { return listening.contains(key); }
    [[nodiscard]] size_t heldCount(const std::string& key) const;

private:
    void deliver(const std::string& pluginId, const std::string& eventName, const Json& data);

    MainLoop& loop;
    Logger log;
    std::map<std::string, std::shared_ptr<MacPlugin>> plugins;
    std::vector<std::string> registrationOrder;
    std::weak_ptr<WebView> webView;
    std::set<std::string> listening;
    std::map<std::string, std::vector<Json>> held;
};

}  // namespace norvane
