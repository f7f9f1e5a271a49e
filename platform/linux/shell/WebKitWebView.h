#pragma once
// The web view on WebKitGTK 4.1 (GTK 3).
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/WebView.h"
#include "platform/linux/shell/WebKitDownloads.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

// Message and scheme handlers belong to the GObjects that call them (freed
// with their connection or their context); the message connections end with
// the configuration, so nothing calls into a view that is gone.
//
// WebKitGTK tells a message handler nothing of the frame that posted, and
// gives every frame of a page (a foreign one inside it too) the page world's
// handlers. So the handlers live in a script world of their own, reached only
// through a relay script in that world, in top frames only, which takes calls
// from its own page alone and only on the application's origin; the page
// world gets window.webkit.messageHandlers.<name> with the same postMessage
// as a stand-in that talks to the relay over a private message channel. The
// view's current address is checked again on every message.
class WebKitConfiguration final : public WebViewConfiguration {
public:
    // `appOrigin`: "scheme://host" of the pages whose messages are heard.
    explicit WebKitConfiguration(std::string appOrigin);
    ~WebKitConfiguration() override;

    void addScriptMessageHandlerWithReply(const std::string& name, ScriptMessageHandler handler) override;
    void addUserScript(const UserScript& script) override;
    void setURLSchemeHandler(const std::string& scheme, std::shared_ptr<URLSchemeHandler> handler) override;
    void setMediaPlaybackRequiresUserAction(bool required) override;

    WebKitWebContext* context() const { return webContext.get(); }
    WebKitUserContentManager* contentManager() const { return manager.get(); }
    WebKitSettings* settings() const { return webSettings.get(); }
    // Whether `uri` is a page of the application origin.
    [[nodiscard]] bool isAppPage(const char* uri) const;
    // The view whose address each message is checked against; set once by the
    // view that owns this configuration.
    void attach(WebKitWebView* owner) { view = owner; }

private:
    struct Handler;
    std::string appOrigin;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitWebContext> webContext;
    GObjectPtr<WebKitUserContentManager> manager;
    GObjectPtr<WebKitSettings> webSettings;
    std::vector<gulong> messageHandlers;  // each connection owns its Handler
};

class WebKitView final : public WebView {
public:
    // `downloadsFolder` says where a download the policy decided on is saved.
    WebKitView(std::unique_ptr<WebKitConfiguration> configuration,
               std::function<std::filesystem::path()> downloadsFolder);
    ~WebKitView() override;

    void load(const std::string& url) override;
    // Scripts evaluated during one turn of the main loop reach the page as one
    // evaluation, in order, each in its own try block: a burst of events costs
    // one message to the web process instead of one each. Pending scripts are
    // sent before any reply to the page, so an event emitted before a plugin
    // answers still arrives before the answer.
    void evaluateJavaScript(const std::string& script) override;
    // Sends the pending scripts of every view now.
    static void flushPendingScripts();

    GtkWidget* widget() const { return GTK_WIDGET(view.get()); }

private:
    void flush();
    NavigationActionPolicy decide(const NavigationAction& action) const;

    std::unique_ptr<WebKitConfiguration> configuration;
    GObjectPtr<WebKitWebView> view;
    gulong createHandler = 0;
    gulong policyHandler = 0;
    std::unique_ptr<WebKitDownloads> downloads;
    std::string pending;
    guint flushSource = 0;
};

class WebKitViewFactory final : public WebViewFactory {
public:
    // Downloads go to the user's downloads folder unless told otherwise.
    WebKitViewFactory();
    explicit WebKitViewFactory(std::function<std::filesystem::path()> downloadsFolder);
    std::unique_ptr<WebViewConfiguration> makeConfiguration(const std::string& appOrigin) override;
    std::shared_ptr<WebView> makeWebView(std::unique_ptr<WebViewConfiguration> configuration) override;

private:
    std::function<std::filesystem::path()> downloadsFolder;
};

}  // namespace norvane
