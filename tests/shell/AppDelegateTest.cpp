#include "app/shell/AppDelegate.h"
#include "app/shell/WebSchemeHandler.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/RecordingWebView.h"
#include "tests/fakes/TestPlugin.h"

namespace norvane {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDelegate> launch() {
        auto delegate = std::make_shared<AppDelegate>(ShellServices{
            loop, log, webViews, windows, nullptr, "/opt/norvane/share/norvane",
            [this](const std::string& url) { opened.push_back(url); }});
        delegate->bridge().registerPlugin(std::make_shared<TestPlugin>("Window", std::vector<std::string>{"setChrome"}));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    RecordingWebViewFactory webViews;
    FakeWindowFactory windows;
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
    EXPECT_TRUE(window->visible);

    // Events reach the view the delegate made.
    delegate->bridge().emit("Window", "action", {{"action", "today"}}, false);
    EXPECT_EQ(view.scripts.size(), 1u);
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
    webViews.lastView->onNewWindowRequest("https://example.org/help");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/help"});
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
