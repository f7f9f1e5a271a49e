#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "tests/fakes/FakeToolbar.h"

namespace norvane {

// Records what is done to the configuration; lets the test post messages as
// the page would.
class RecordingConfiguration final : public WebViewConfiguration {
public:
    void addScriptMessageHandlerWithReply(const std::string& name, ScriptMessageHandler handler) override {
        handlers[name] = std::move(handler);
    }
    void addUserScript(const UserScript& script) override { userScripts.push_back(script); }
    void setURLSchemeHandler(const std::string& scheme, std::shared_ptr<URLSchemeHandler> handler) override {
        schemes[scheme] = std::move(handler);
    }
    void setMediaPlaybackRequiresUserAction(bool required) override { mediaRequiresUserAction = required; }

    std::map<std::string, ScriptMessageHandler> handlers;
    std::vector<UserScript> userScripts;
    std::map<std::string, std::shared_ptr<URLSchemeHandler>> schemes;
    bool mediaRequiresUserAction = true;
    std::string appOrigin;
};

class RecordingWebView final : public WebView {
public:
    void load(const std::string& url) override { loaded.push_back(url); }
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }

    std::vector<std::string> loaded;
    std::vector<std::string> scripts;
    std::shared_ptr<RecordingConfiguration> configuration;
};

class RecordingWebViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebViewConfiguration> makeConfiguration(const std::string& appOrigin) override {
        auto configuration = std::make_unique<RecordingConfiguration>();
        configuration->appOrigin = appOrigin;
        return configuration;
    }
    std::shared_ptr<WebView> makeWebView(std::unique_ptr<WebViewConfiguration> configuration) override {
        auto view = std::make_shared<RecordingWebView>();
        view->configuration.reset(static_cast<RecordingConfiguration*>(configuration.release()));
        lastView = view;
        return view;
    }
    std::shared_ptr<RecordingWebView> lastView;
};

class FakeMainWindow final : public MainWindow {
public:
    explicit FakeMainWindow(Spec spec) : spec(std::move(spec)), title(this->spec.title) {}
    void setTitle(const std::string& text) override { title = text; }
    void present() override {
        visible = true;
        minimised = false;
        ++presentCount;
    }
    [[nodiscard]] bool isVisible() const override { return visible; }
    [[nodiscard]] bool isOnScreen() const override { return visible && !minimised; }
    [[nodiscard]] Frame frame() const override { return currentFrame; }
    void setFrame(const Frame& frame) override {
        currentFrame = frame;
        ++setFrameCount;
    }
    void center() override { ++centerCount; }
    [[nodiscard]] Toolbar& toolbar() override { return bar; }

    // As the user would: moves or resizes, then the window reports it.
    void userSetsFrame(const Frame& frame) {
        currentFrame = frame;
        if (onFrameChange) onFrameChange();
    }
    void userCloses() {
        visible = false;
        if (onClose) onClose();
    }

    Spec spec;
    std::string title;
    bool visible = false;
    bool minimised = false;
    int presentCount = 0;
    Frame currentFrame{std::nullopt, std::nullopt, spec.width, spec.height};
    int setFrameCount = 0;
    int centerCount = 0;
    FakeToolbar bar;
};

class FakeWindowFactory final : public WindowFactory {
public:
    std::unique_ptr<MainWindow> makeMainWindow(WebView&, const MainWindow::Spec& spec) override {
        auto window = std::make_unique<FakeMainWindow>(spec);
        lastWindow = window.get();
        return window;
    }
    FakeMainWindow* lastWindow = nullptr;
};

}  // namespace norvane
