#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include "platform/Toolbar.h"
#include "platform/WebView.h"

namespace norvane {

// The application's single main window around the web view, with a toolbar in
// its title bar. Closing it hides it; the application keeps running and can
// show it again.
class MainWindow {
public:
    struct Colour {
        int red = 0, green = 0, blue = 0;  // sRGB, 0-255, opaque
        friend bool operator==(const Colour&, const Colour&) = default;
    };
    struct Spec {
        std::string title;
        int width = 960;  // of the content, below the title bar and menus
        int height = 720;
        int minimumWidth = 360;  // of the whole window
        int minimumHeight = 560;
        // The window's background (the title bar shows it too), by appearance.
        Colour lightBackground{244, 241, 232};
        Colour darkBackground{13, 26, 21};
    };
    // Where the window is and how big it is. The position is absent where the
    // display server does not tell clients where their windows are (Wayland).
    struct Frame {
        std::optional<int> x, y;
        int width = 0;
        int height = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    virtual ~MainWindow() = default;
    virtual void setTitle(const std::string& title) = 0;
    // Shows the window in front with the keyboard focus and activates the
    // application.
    // Also brings a minimised window back.
    virtual void present() = 0;
    // Shown (not closed), though perhaps minimised.
    [[nodiscard]] virtual bool isVisible() const = 0;
    // Shown and not minimised: somewhere the user can see it, unless other
    // windows cover it. A minimised window is out of sight.
    [[nodiscard]] virtual bool isOnScreen() const = 0;

    [[nodiscard]] virtual Frame frame() const = 0;
    // Moves and sizes the window; a position no screen shows centres it instead.
    virtual void setFrame(const Frame& frame) = 0;
    virtual void center() = 0;
    // The toolbar in the title bar; it starts empty.
    [[nodiscard]] virtual Toolbar& toolbar() = 0;

    // The user moved or resized the window.
    std::function<void()> onFrameChange;
    // The window was closed (hidden).
    std::function<void()> onClose;
};

class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<MainWindow> makeMainWindow(WebView& content, const MainWindow::Spec& spec) = 0;
};

}  // namespace norvane
