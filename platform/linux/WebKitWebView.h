#pragma once
// The web view on WebKitGTK 4.1 (GTK 3).
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/WebView.h"
#include "platform/linux/GObjectPtr.h"

namespace norvane {

// Message and scheme handlers belong to the GObjects that call them (freed
// with their connection or their context); the message connections end with
// the configuration, so nothing calls into a view that is gone.
class WebKitConfiguration final : public WebViewConfiguration {
public:
    WebKitConfiguration();
    ~WebKitConfiguration() override;

    void addScriptMessageHandlerWithReply(const std::string& name, ScriptMessageHandler handler) override;
    void addUserScript(const UserScript& script) override;
    void setURLSchemeHandler(const std::string& scheme, std::shared_ptr<URLSchemeHandler> handler) override;
    void setMediaPlaybackRequiresUserAction(bool required) override;

    WebKitWebContext* context() const { return webContext.get(); }
    WebKitUserContentManager* contentManager() const { return manager.get(); }
    WebKitSettings* settings() const { return webSettings.get(); }

private:
    struct Handler;
    GObjectPtr<WebKitWebContext> webContext;
    GObjectPtr<WebKitUserContentManager> manager;
    GObjectPtr<WebKitSettings> webSettings;
    std::vector<gulong> messageHandlers;  // each connection owns its Handler
};

class WebKitView final : public WebView {
public:
    explicit WebKitView(std::unique_ptr<WebKitConfiguration> configuration);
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

    std::unique_ptr<WebKitConfiguration> configuration;
    GObjectPtr<WebKitWebView> view;
    gulong createHandler = 0;
    std::string pending;
    guint flushSource = 0;
};

class WebKitViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebViewConfiguration> makeConfiguration() override;
    std::shared_ptr<WebView> makeWebView(std::unique_ptr<WebViewConfiguration> configuration) override;
};

}  // namespace norvane
