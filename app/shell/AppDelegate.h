#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/bridge/Bridge.h"
#include "platform/ContentTypes.h"
#include "platform/MainLoop.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"

namespace norvane {

// What the application is built from: the platform's services and where its
// resources are.
struct ShellServices {
    MainLoop& loop;
    LogSink& log;
    WebViewFactory& webViews;
    WindowFactory& windows;
    const ContentTypes* contentTypes = nullptr;
    std::filesystem::path resources;                    // holds web/
    std::function<void(const std::string&)> openURL;   // the desktop's default handler
};

// Puts the application together at launch and answers the application-level
// events: re-open, URLs handed to the application, new-window requests.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* startAddress = "capacitor://localhost/";

    explicit AppDelegate(ShellServices services);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Returns true; shows the window when none is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationOpenURLs();
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

    // Callbacks for plugins. Both hold the delegate weakly.
    [[nodiscard]] std::function<void()> showWindowCallback();
    [[nodiscard]] std::function<MainWindow*()> windowProvider();

    Bridge& bridge() { return *bridgeObject; }
    [[nodiscard]] MainWindow* window() const { return mainWindow.get(); }
    [[nodiscard]] std::shared_ptr<WebView> webView() const { return view; }

private:
    void showWindow();

    ShellServices services;
    std::unique_ptr<Bridge> bridgeObject;
    std::shared_ptr<WebView> view;
    std::unique_ptr<MainWindow> mainWindow;
};

}  // namespace norvane
