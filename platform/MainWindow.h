#pragma once
#include <memory>
#include <string>
#include "platform/WebView.h"

namespace norvane {

// The application's single main window around the web view. Closing it hides
// it; the application keeps running and can show it again.
class MainWindow {
public:
    struct Spec {
        std::string title;
        int width = 960;
        int height = 720;
        int minimumWidth = 360;
        int minimumHeight = 560;
    };

    virtual ~MainWindow() = default;
    virtual void setTitle(const std::string& title) = 0;
    // Shows the window in front with the keyboard focus and activates the
    // application.
    virtual void present() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
};

class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<MainWindow> makeMainWindow(WebView& content, const MainWindow::Spec& spec) = 0;
};

}  // namespace norvane
