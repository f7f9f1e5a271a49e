#include "app/shell/AppDelegate.h"

#include "app/shell/WebSchemeHandler.h"
#include "platform/JsonText.h"

namespace norvane {

AppDelegate::AppDelegate(ShellServices services, PluginFactories factories)
    : services(std::move(services)),
      factories(std::move(factories)),
      log(this->services.log, "com.wrenfield.app", "shell"),
      links(this->services.openURL, this->services.log),
      bridgeObject(std::make_unique<Bridge>(this->services.loop, this->services.log)) {}

void AppDelegate::applicationWillFinishLaunching() {
    // Made this early so that it is ready before the application finishes
    // launching (a notification that started the application is answered).
    if (factories.notifications) notifications = factories.notifications(*bridgeObject, windowProvider());
}

void AppDelegate::applicationDidFinishLaunching(Start start) {
    if (notifications) bridgeObject->registerPlugin(notifications);
    windowChrome = std::make_shared<WindowChrome>(*bridgeObject);
    windowChrome->setLoginItem(services.loginItem, services.hasReminders);
    bridgeObject->registerPlugin(windowChrome);
    if (factories.sessionTimer) {
        if (auto timer = factories.sessionTimer(*bridgeObject, showWindowCallback())) bridgeObject->registerPlugin(timer);
    }
    if (factories.blocker) {
        blocker = factories.blocker(*bridgeObject, showWindowCallback(), windowProvider());
        if (blocker) bridgeObject->registerPlugin(blocker);
    }

    auto configuration = services.webViews.makeConfiguration(appOrigin);
    const auto root = (services.resources / "web").lexically_normal();
    configuration->setURLSchemeHandler("capacitor", std::make_shared<WebSchemeHandler>(root, services.contentTypes));
    configuration->setMediaPlaybackRequiresUserAction(false);
    // Every plugin is registered by now, so the page's headers list them all.
    bridgeObject->install(*configuration);

    view = services.webViews.makeWebView(std::move(configuration));
    view->decidePolicyForNavigationAction = [weak = weak_from_this()](const NavigationAction& action) {
        auto self = weak.lock();
        return self ? self->decidePolicyForNavigationAction(action) : NavigationActionPolicy::cancel;
    };
    view->downloadFinished = [weak = weak_from_this()](const DownloadOutcome& outcome) {
        auto self = weak.lock();
        if (!self) return;
        if (outcome.path.empty()) self->log.error("download " + outcome.name + " not saved: " + outcome.error);
        else self->log.info("download saved as " + outcome.path);
        if (self->windowChrome) self->windowChrome->downloadFinished(outcome);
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
    if (services.statusBar) {
        background = std::make_unique<BackgroundPresence>(services.loop, *services.statusBar, services.log,
                                                          services.backgroundWork, showWindowCallback(), services.quit);
    }
    // After the frame's own: it is saved before the application may end.
    mainWindow->onClose = [saveFrame = std::move(mainWindow->onClose), weak = weak_from_this()] {
        if (saveFrame) saveFrame();
        if (auto self = weak.lock()) self->lastWindowClosed();
    };

    view->load(startAddress);
    if (start == Start::withWindow) return showWindow();
    log.notice("started in the background");
    if (background) background->windowGone();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
    return background && background->reasons().empty();
}

void AppDelegate::lastWindowClosed() {
    if (background) background->windowGone();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) showWindow();
    return true;
}

void AppDelegate::applicationOpenURLs() { showWindow(); }

void AppDelegate::applicationWillTerminate() {
    if (frameAutosave) frameAutosave->save();
}

NavigationActionPolicy AppDelegate::decidePolicyForNavigationAction(const NavigationAction& action) {
    switch (navigation.decide(action)) {
    case NavigationPolicy::Verdict::show:
        return NavigationActionPolicy::allow;
    case NavigationPolicy::Verdict::openOutside:
        if (const auto error = links.open(action.url); error && view)
            view->evaluateJavaScript("console.error(" + jsonStringLiteral("Cannot open " + action.url + ": " + *error) + ")");
        return NavigationActionPolicy::cancel;
    case NavigationPolicy::Verdict::refuse:
        log.error("refused to load " + action.url + ": not the application's page and not the user's request");
        return NavigationActionPolicy::cancel;
    case NavigationPolicy::Verdict::download:
        return NavigationActionPolicy::download;
    }
    return NavigationActionPolicy::cancel;
}

void AppDelegate::showWindow() {
    if (!mainWindow) return;
    mainWindow->present();
    if (background) background->windowShown();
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
