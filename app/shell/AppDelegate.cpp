#include "app/shell/AppDelegate.h"

#include "app/shell/WebSchemeHandler.h"

namespace norvane {

AppDelegate::AppDelegate(ShellServices services, PluginFactories factories)
    : services(std::move(services)),
      factories(std::move(factories)),
      bridgeObject(std::make_unique<Bridge>(this->services.loop, this->services.log)) {}

void AppDelegate::applicationWillFinishLaunching() {
    // Made this early so that it is ready before the application finishes
    // launching (a notification that started the application is answered).
    if (factories.notifications) notifications = factories.notifications(*bridgeObject, windowProvider());
}

void AppDelegate::applicationDidFinishLaunching() {
    if (notifications) bridgeObject->registerPlugin(notifications);
    windowChrome = std::make_shared<WindowChrome>(*bridgeObject);
    bridgeObject->registerPlugin(windowChrome);
    if (factories.sessionTimer) {
        if (auto timer = factories.sessionTimer(*bridgeObject, showWindowCallback())) bridgeObject->registerPlugin(timer);
    }
    if (factories.blocker) {
        blocker = factories.blocker(*bridgeObject, showWindowCallback(), windowProvider());
        if (blocker) bridgeObject->registerPlugin(blocker);
    }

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

    MainWindow::Spec spec;
    spec.title = "Norvane";
    spec.width = 960;
    spec.height = 720;
    spec.minimumWidth = 360;
    spec.minimumHeight = 560;
    spec.lightBackground = {244, 241, 232};
    spec.darkBackground = {13, 26, 21};
    mainWindow = services.windows.makeMainWindow(*view, spec);
    windowChrome->attach(windowProvider(), services.mainMenu);

    frameAutosave = std::make_unique<FrameAutosave>(*mainWindow, services.settings, services.loop, frameAutosaveName);
    frameAutosave->restore();

    view->load(startAddress);
    showWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) showWindow();
    return true;
}

void AppDelegate::applicationOpenURLs() { showWindow(); }

void AppDelegate::applicationWillTerminate() {
    if (frameAutosave) frameAutosave->save();
}

void AppDelegate::showWindow() {
    if (mainWindow) mainWindow->present();
}

ShowWindow AppDelegate::showWindowCallback() {
    return [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->showWindow();
    };
}

WindowProvider AppDelegate::windowProvider() {
    return [weak = weak_from_this()]() -> MainWindow* {
        auto self = weak.lock();
        return self ? self->mainWindow.get() : nullptr;
    };
}

}  // namespace norvane
