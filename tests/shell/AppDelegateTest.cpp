#include "app/shell/AppDelegate.h"
#include "app/shell/WebSchemeHandler.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeMainMenu.h"
#include "tests/fakes/MemorySettingsStore.h"
#include "tests/fakes/PageEvents.h"
#include "tests/fakes/RecordingWebView.h"
#include "tests/fakes/TestPlugin.h"

namespace norvane {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDelegate> launch(PluginFactories factories = {}) {
        auto delegate = std::make_shared<AppDelegate>(
            ShellServices{loop, log, webViews, windows, menu, settings, nullptr, "/opt/norvane/share/norvane",
                          [this](const std::string& url) -> std::optional<std::string> {
                              opened.push_back(url);
                              return std::nullopt;
                          }},
            std::move(factories));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    RecordingWebViewFactory webViews;
    FakeWindowFactory windows;
    FakeMainMenu menu;
    MemorySettingsStore settings;
    std::vector<std::string> opened;
};

TEST_F(AppDelegateTest, LaunchServesTheBundleInstallsTheBridgeAndShowsTheStartPage) {
    auto delegate = launch();
    auto& view = *webViews.lastView;
    auto& configuration = *view.configuration;
    ASSERT_TRUE(configuration.schemes.contains("capacitor"));
    auto* handler = dynamic_cast<WebSchemeHandler*>(configuration.schemes["capacitor"].get());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->root(), std::filesystem::path("/opt/norvane/share/norvane/web"));
    EXPECT_FALSE(configuration.mediaRequiresUserAction);
    ASSERT_EQ(configuration.userScripts.size(), 1u);
    EXPECT_NE(configuration.userScripts[0].source.find(R"("name":"Window")"), std::string::npos);
    EXPECT_EQ(view.loaded, std::vector<std::string>{"capacitor://localhost/"});

    auto* window = windows.lastWindow;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title, "Norvane");
    EXPECT_EQ(window->spec.width, 960);
    EXPECT_EQ(window->spec.height, 720);
    EXPECT_EQ(window->spec.minimumWidth, 360);
    EXPECT_EQ(window->spec.minimumHeight, 560);
    EXPECT_EQ(window->spec.darkBackground, (MainWindow::Colour{13, 26, 21}));
    EXPECT_EQ(window->spec.lightBackground, (MainWindow::Colour{244, 241, 232}));
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->centerCount, 1) << "nothing saved yet: centred";
    EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Window"}));

    // Menu commands reach the page through the view the delegate made.
    delegate->chrome()->openTab("today");
    const auto events = pageEvents(view);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, (Json{{"action", "tab:today"}}));
}

TEST_F(AppDelegateTest, PluginsRegisterInOrderWithTheirCallbacksBeforeTheBridgeIsInstalled) {
    std::vector<std::string> made;
    ShowWindow timerShow;
    WindowProvider notificationWindow;
    PluginFactories factories{
        .notifications =
            [&](Bridge&, WindowProvider window) {
                made.push_back("notifications");
                notificationWindow = std::move(window);
                return std::make_shared<TestPlugin>("LocalNotifications", std::vector<std::string>{"schedule"});
            },
        .sessionTimer =
            [&](Bridge&, ShowWindow show) {
                made.push_back("timer");
                timerShow = std::move(show);
                return std::make_shared<TestPlugin>("LiveActivity", std::vector<std::string>{"start"});
            },
        .blocker =
            [&](Bridge&, ShowWindow, WindowProvider) {
                made.push_back("blocker");
                return std::make_shared<TestPlugin>("ScreenTime", std::vector<std::string>{"state"});
            }};
    auto delegate = std::make_shared<AppDelegate>(
        ShellServices{loop, log, webViews, windows, menu, settings, nullptr, "/opt/norvane/share/norvane", nullptr},
        factories);
    delegate->applicationWillFinishLaunching();
    EXPECT_EQ(made, std::vector<std::string>{"notifications"}) << "notifications exist before launching finishes";
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(made, (std::vector<std::string>{"notifications", "timer", "blocker"}));

    std::vector<std::string> names;
    for (const auto& header : delegate->bridge().headers()) names.push_back(header["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"LocalNotifications", "Window", "LiveActivity", "ScreenTime"}));
    const auto& script = webViews.lastView->configuration->userScripts.at(0).source;
    EXPECT_NE(script.find(R"("name":"ScreenTime")"), std::string::npos) << "installed after the last registration";

    EXPECT_EQ(notificationWindow(), windows.lastWindow);
    windows.lastWindow->visible = false;
    timerShow();
    EXPECT_TRUE(windows.lastWindow->visible);
}

TEST_F(AppDelegateTest, WithoutFactoriesOnlyTheWindowPluginIsRegistered) {
    auto delegate = launch();
    EXPECT_EQ(delegate->bridge().headers().size(), 1u);
    EXPECT_EQ(delegate->bridge().headers()[0]["name"], "Window");
}

TEST_F(AppDelegateTest, FrameIsRestoredAtLaunchAndSavedAtTheEnd) {
    settings.values["Window"] = Json{{"x", 40}, {"y", 50}, {"width", 800}, {"height", 600}};
    auto delegate = launch();
    auto* window = windows.lastWindow;
    EXPECT_EQ(window->centerCount, 0);
    EXPECT_EQ(window->currentFrame, (MainWindow::Frame{40, 50, 800, 600}));
    window->currentFrame = MainWindow::Frame{10, 20, 1000, 700};
    delegate->applicationWillTerminate();
    EXPECT_EQ(settings.values["Window"], (Json{{"x", 10}, {"y", 20}, {"width", 1000}, {"height", 700}}));
}

TEST_F(AppDelegateTest, ReopenShowsTheSameWindowOnlyWhenNoneIsVisible) {
    auto delegate = launch();
    auto* window = windows.lastWindow;
    const int shown = window->presentCount;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(window->presentCount, shown);
    window->visible = false;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(window->presentCount, shown + 1);
    EXPECT_EQ(webViews.lastView->loaded.size(), 1u) << "re-opening never reloads the page";
    delegate->applicationOpenURLs();
    EXPECT_EQ(window->presentCount, shown + 2);
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, NewWindowRequestsOpenInTheDefaultBrowser) {
    auto delegate = launch();
    auto& view = *webViews.lastView;
    EXPECT_EQ(view.decidePolicyForNavigationAction({"https://example.org/help", true, true}),
              NavigationActionPolicy::cancel);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/help"});
}

TEST_F(AppDelegateTest, TheViewShowsOnlyTheApplicationsPagesAndHearsOnlyThem) {
    auto delegate = launch();
    auto& view = *webViews.lastView;
    EXPECT_EQ(view.configuration->appOrigin, "capacitor://localhost") << "script messages from its pages alone";
    ASSERT_TRUE(view.decidePolicyForNavigationAction);
    const auto decide = [&](const char* url, bool user) { return view.decidePolicyForNavigationAction({url, user, false}); };

    const auto logged = log.lines.size();
    EXPECT_EQ(decide("capacitor://localhost/journey", false), NavigationActionPolicy::allow);
    EXPECT_EQ(decide("https://example.org/dropped", false), NavigationActionPolicy::cancel);
    EXPECT_TRUE(opened.empty()) << "nobody asked for it";
    ASSERT_EQ(log.lines.size(), logged + 1);
    EXPECT_EQ(log.lines.back().message,
              "refused to load https://example.org/dropped: not the application's page and not the user's request");

    EXPECT_EQ(decide("https://example.org/clicked", true), NavigationActionPolicy::cancel);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/clicked"});
    EXPECT_TRUE(view.scripts.empty());

    // An address the desktop may not be handed: the page hears why.
    EXPECT_EQ(decide("file:///etc/passwd", true), NavigationActionPolicy::cancel);
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0], "console.error(\"Cannot open file:\\/\\/\\/etc\\/passwd: Norvane opens only http, "
                               "https and mailto addresses outside the application\")");

    auto policy = view.decidePolicyForNavigationAction;
    delegate.reset();
    EXPECT_EQ(policy({"capacitor://localhost/", false, false}), NavigationActionPolicy::cancel)
        << "nothing loads once the delegate is gone";
}

TEST_F(AppDelegateTest, CallbacksDoNothingOnceTheDelegateIsGone) {
    auto delegate = launch();
    auto show = delegate->showWindowCallback();
    auto provider = delegate->windowProvider();
    EXPECT_EQ(provider(), windows.lastWindow);
    delegate.reset();
    show();
    EXPECT_EQ(provider(), nullptr);
}

}  // namespace
}  // namespace norvane
