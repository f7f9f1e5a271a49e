#pragma once
#include <gtk/gtk.h>

#include "platform/MainWindow.h"

namespace norvane {

class GtkMainWindow final : public MainWindow {
public:
    GtkMainWindow(GtkApplication* application, GtkWidget* content, const Spec& spec);
    ~GtkMainWindow() override;

    void setTitle(const std::string& title) override;
    void present() override;
    [[nodiscard]] bool isVisible() const override;

    GtkWindow* gtkWindow() const { return window; }

private:
    GtkWindow* window;
};

class GtkWindowFactory final : public WindowFactory {
public:
    explicit GtkWindowFactory(GtkApplication* application) : application(application) {}
    std::unique_ptr<MainWindow> makeMainWindow(WebView& content, const MainWindow::Spec& spec) override;

private:
    GtkApplication* application;
};

}  // namespace norvane
