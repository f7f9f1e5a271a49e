#include "app/shell/AppDelegate.h"

#include "app/shell/WebSchemeHandler.h"

namespace norvane {

AppDelegate::AppDelegate(ShellServices services)
    : services(std::move(services)), bridgeObject(std::make_unique<Bridge>(this->services.loop, this->services.log)) {}

void AppDelegate::applicationWillFinishLaunching() {}

void AppDelegate::applicationDidFinishLaunching() {
    auto configuration = services.webViews.makeConfiguration();
    const auto root = (services.resources / "web").lexically_normal();
    configuration->setURLSchemeHandler("capacitor", std::make_shared<WebSchemeHandler>(root, services.contentTypes));
    configuration->setMediaPlaybackRequiresUserAction(false);
    // Every plugin is registered by now, so the page's headers list them all.
    bridgeObject->install(*configuration);

    view = services.webViews.makeWebView(std::move(configuration));
    view->onNewWindowRequest = [weak = weak_from_this()](const std::string& url) {
        if (auto self = weak.lock(); self && self->services.openURL) self->services.openURL(url);
    };
    bridgeObject->setWebView(view);

    mainWindow = services.windows.makeMainWindow(*view, MainWindow::Spec{"Norvane"});
    view->load(startAddress);
    showWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) showWindow();
    return true;
}

void AppDelegate::applicationOpenURLs() { showWindow(); }

void AppDelegate::showWindow() {
    if (mainWindow) mainWindow->present();
}

std::function<void()> AppDelegate::showWindowCallback() {
    return [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showWindow();
    };
}

std::function<MainWindow*()> AppDelegate::windowProvider() {
    return [weak = weak_from_this()]() -> MainWindow* {
        auto self = weak.lock();
        return self ? self->mainWindow.get() : nullptr;
    };
}

}  // namespace norvane
