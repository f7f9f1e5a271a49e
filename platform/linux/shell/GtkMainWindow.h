#pragma once
// The main window on GTK 3: a GtkApplicationWindow with a header bar as its
// title bar (window title and the toolbar's buttons at its end), the
// application's menu bar under it and the web view below.
#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/MainWindow.h"
#include "platform/linux/shell/GtkHeaderToolbar.h"
#include "platform/linux/shell/GtkWindowBackground.h"

namespace norvane {

class GtkMainWindow final : public MainWindow {
public:
    GtkMainWindow(GtkApplication* application, GtkWidget* content, const Spec& spec);
    ~GtkMainWindow() override;

    void setTitle(const std::string& title) override;
    void present() override;
    [[nodiscard]] bool isVisible() const override;
    [[nodiscard]] bool isOnScreen() const override;
    [[nodiscard]] Frame frame() const override;
    void setFrame(const Frame& frame) override;
    void center() override;
    [[nodiscard]] Toolbar& toolbar() override { return *toolbarItems; }

    GtkWindow* gtkWindow() const { return window; }
    GtkHeaderBar* headerBar() const { return header; }
    GtkHeaderToolbar& headerToolbar() { return *toolbarItems; }
    const GtkWindowBackground& background() const { return *backgroundColour; }

private:
    [[nodiscard]] bool isShownOnSomeScreen(const Frame& frame) const;
    void releaseInitialContentSize();

    GtkWindow* window;
    GtkHeaderBar* header;
    GtkWidget* content;
    bool holdsInitialContentSize = true;
    std::optional<Frame> positionWhenHidden;
    std::unique_ptr<GtkHeaderToolbar> toolbarItems;
    std::unique_ptr<GtkWindowBackground> backgroundColour;
    gulong deleteHandler = 0;
    gulong configureHandler = 0;
    gulong mapHandler = 0;
};

class GtkWindowFactory final : public WindowFactory {
public:
    explicit GtkWindowFactory(GtkApplication* application) : application(application) {}
    std::unique_ptr<MainWindow> makeMainWindow(WebView& content, const MainWindow::Spec& spec) override;

private:
    GtkApplication* application;
};

}  // namespace norvane
