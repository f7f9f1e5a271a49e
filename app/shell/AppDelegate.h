#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/bridge/Bridge.h"
#include "app/shell/BackgroundPresence.h"
#include "app/shell/FrameAutosave.h"
#include "app/shell/LinkOpener.h"
#include "app/shell/NavigationPolicy.h"
#include "app/shell/WindowChrome.h"
#include "platform/ContentTypes.h"
#include "platform/LoginItem.h"
#include "platform/MainLoop.h"
#include "platform/MainMenu.h"
#include "platform/MainWindow.h"
#include "platform/SettingsStore.h"
#include "platform/StatusItem.h"
#include "platform/WebView.h"

namespace norvane {

// What the application is built from: the platform's services and where its
// resources are.
struct ShellServices {
    MainLoop& loop;
    LogSink& log;
    WebViewFactory& webViews;
    WindowFactory& windows;
    MainMenu& mainMenu;
    SettingsStore& settings;
    const ContentTypes* contentTypes = nullptr;
    std::filesystem::path resources;                    // holds web/
    LinkOpener::DefaultHandler openURL;                // the desktop's default handler
    // Where the application stays without a window while `backgroundWork`
    // names a reason, and how it ends. Without a status bar closing the last
    // window leaves the application running, as before.
    StatusBar* statusBar = nullptr;
    BackgroundWork backgroundWork = {};
    std::function<void()> quit = {};
    // "Start Norvane at login", on for a user who never chose once
    // `hasReminders` says so.
    LoginItem* loginItem = nullptr;
    std::function<bool()> hasReminders = {};
};

using ShowWindow = std::function<void()>;
using WindowProvider = std::function<MainWindow*()>;

// How the plugins of the other subsystems are made. An empty factory makes
// nothing and registers nothing under that name.
struct PluginFactories {
    // "LocalNotifications"; made at will-finish-launching.
    std::function<std::shared_ptr<MacPlugin>(Bridge&, WindowProvider)> notifications;
    // "LiveActivity".
    std::function<std::shared_ptr<MacPlugin>(Bridge&, ShowWindow)> sessionTimer;
    // "ScreenTime"; the window provider is for its picker.
    std::function<std::shared_ptr<MacPlugin>(Bridge&, ShowWindow, WindowProvider)> blocker;
};

// Puts the application together at launch and answers the application-level
// events: re-open, URLs handed to the application, the page's navigations and
// new-window requests.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* appOrigin = "capacitor://localhost";
    static constexpr const char* startAddress = "capacitor://localhost/";
    static constexpr const char* frameAutosaveName = "Window";

    explicit AppDelegate(ShellServices services, PluginFactories factories = {});

    void applicationWillFinishLaunching();
    enum class Start { withWindow, inBackground };
    // Registers the plugins ("LocalNotifications", "Window", "LiveActivity",
    // "ScreenTime", in that order), installs the bridge, builds the window
    // around the web view and loads the start address. In the background
    // (started at login) the window is not shown: the application stays in the
    // status area while it has work, else it quits.
    void applicationDidFinishLaunching(Start start = Start::withWindow);
    // Returns true; shows the window when none is visible.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationOpenURLs();
    // Only when nothing is left to do without a window.
    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const;
    // The main window was closed.
    void lastWindowClosed();
    // Keeps what must outlive the process (the window's frame).
    void applicationWillTerminate();

    // Callbacks for plugins. Both hold the delegate weakly.
    [[nodiscard]] ShowWindow showWindowCallback();
    [[nodiscard]] WindowProvider windowProvider();

    Bridge& bridge() { return *bridgeObject; }
    [[nodiscard]] MainWindow* window() const { return mainWindow.get(); }
    [[nodiscard]] std::shared_ptr<WebView> webView() const { return view; }
    [[nodiscard]] std::shared_ptr<WindowChrome> chrome() const { return windowChrome; }
    [[nodiscard]] const BackgroundPresence* presence() const { return background.get(); }

    // The view shows the application's own pages; a link the user follows
    // elsewhere opens in the default browser (an address it may not open
    // is explained in the page's console); the rest is refused and logged.
    NavigationActionPolicy decidePolicyForNavigationAction(const NavigationAction& action);

private:
    void showWindow();

    ShellServices services;
    PluginFactories factories;
    Logger log;
    NavigationPolicy navigation{appOrigin};
    LinkOpener links;
    std::unique_ptr<Bridge> bridgeObject;
    std::shared_ptr<MacPlugin> notifications;
    std::shared_ptr<WindowChrome> windowChrome;
    std::shared_ptr<MacPlugin> blocker;
    std::shared_ptr<WebView> view;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<FrameAutosave> frameAutosave;  // after the window: goes first
    std::unique_ptr<BackgroundPresence> background;
};

}  // namespace norvane
