// A page's alert, confirm and prompt on the real X server: a dialog of the
// application's own, titled with its name (read back from X, as a window
// manager and a screen reader see it), transient for and modal to the main
// window, answered from the keyboard (keys through XTest, as a person's).
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None and Bool.
#include <gdk/gdkx.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/E2EApp.h"
#include "tests/e2e/TestPlugins.h"

namespace norvane {
namespace {

// The output of a command, or empty when it failed.
std::string output(const std::string& command) {
    gchar* out = nullptr;
    gint status = 1;
    if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr) || status != 0) {
        g_free(out);
        return "";
    }
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

class ScriptDialogE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        g_set_application_name("Norvane");
        echo = std::make_shared<EchoPlugin>(app.bridge());
        app.bridge().registerPlugin(echo);
        app.launch();
        view = app.delegate().webView();
        view->load("capacitor://localhost/index.html");
        ASSERT_TRUE(app.spinUntil([&] {
            auto* web = WEBKIT_WEB_VIEW(dynamic_cast<WebKitView&>(*view).widget());
            return !webkit_web_view_is_loading(web) && webkit_web_view_get_uri(web);
        }));
        mainWindow = dynamic_cast<GtkMainWindow*>(app.delegate().window())->gtkWindow();
        // Until the page's bridge answers (its relay is set up after the load).
        ASSERT_TRUE(app.spinUntil([&] {
            if (!echo->echoed.empty()) return true;
            view->evaluateJavaScript("window.Capacitor.nativePromise('Echo', 'echo', { ready: true })");
            return app.spinUntil([&] { return !echo->echoed.empty(); }, 1);
        }, 20)) << "the page's bridge never answered";
        echo->echoed.clear();
    }

    // Runs `question` in the page after this turn and echoes its answer.
    void ask(const std::string& question) {
        view->evaluateJavaScript("setTimeout(() => { const answer = " + question +
                                 "; window.Capacitor.nativePromise('Echo', 'echo', { answer }); }, 0)");
    }

    // The dialog on screen, once X shows it.
    GtkWindow* shownDialog() {
        GtkWindow* found = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next)
            if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) found = GTK_WINDOW(it->data);
        g_list_free(tops);
        return found;
    }
    std::string xprop(GtkWindow* window, const char* property) {
        const auto id = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
        return output("xprop -id " + std::to_string(id) + " " + property);
    }
    std::optional<Json> answer() {
        // Undefined (an alert's answer) leaves the key out.
        if (!app.spinUntil([&] { return !echo->echoed.empty(); }, 15)) return std::nullopt;
        Json value = echo->echoed.back().value("answer", Json(nullptr));
        echo->echoed.clear();
        return value;
    }
    // Waits for the dialog and checks what X says of it.
    GtkWindow* waitForDialog() {
        GtkWindow* dialog = nullptr;
        EXPECT_TRUE(app.spinUntil([&] { return (dialog = shownDialog()) != nullptr; }, 15)) << "no dialog";
        if (!dialog) return nullptr;
        EXPECT_TRUE(app.spinUntil([&] { return xprop(dialog, "_NET_WM_NAME").find("\"Norvane\"") != std::string::npos; }, 5))
            << xprop(dialog, "_NET_WM_NAME");
        const auto mainId = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(mainWindow)));
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(mainId));
        EXPECT_NE(xprop(dialog, "WM_TRANSIENT_FOR").find(hex), std::string::npos) << xprop(dialog, "WM_TRANSIENT_FOR");
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        shown = dialog;
        return dialog;
    }
    // Keys to the dialog, through XTest. Without a window manager here, the
    // test gives it the focus a window manager would.
    void key(const std::string& keys) {
        const auto id = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(shown)));
        gint status = 1;
        const std::string focus = "xdotool windowfocus --sync " + std::to_string(id);
        ASSERT_TRUE(g_spawn_command_line_sync(focus.c_str(), nullptr, nullptr, &status, nullptr) && status == 0);
        ASSERT_TRUE(app.spinUntil([&] { return gtk_window_is_active(shown); }, 5)) << "the dialog has no focus";
        const std::string press = "xdotool key --delay 30 " + keys;
        ASSERT_TRUE(g_spawn_command_line_sync(press.c_str(), nullptr, nullptr, &status, nullptr) && status == 0);
    }
    GtkWindow* shown = nullptr;

    E2EApp app;
    std::shared_ptr<EchoPlugin> echo;
    std::shared_ptr<WebView> view;
    GtkWindow* mainWindow = nullptr;
};

TEST_F(ScriptDialogE2ETest, AlertConfirmAndPromptAreTheApplicationsOwnAndAnsweredFromTheKeyboard) {
    ask("confirm('Delete this habit?')");
    ASSERT_NE(waitForDialog(), nullptr);
    key("Return");
    EXPECT_EQ(answer(), Json(true)) << "Return is OK";

    ask("alert('Saved.') === undefined");
    ASSERT_NE(waitForDialog(), nullptr);
    key("Return");
    EXPECT_EQ(answer(), Json(true)) << "alert() returns nothing";

    ask("confirm('Delete this habit?')");
    ASSERT_NE(waitForDialog(), nullptr);
    key("Escape");
    EXPECT_EQ(answer(), Json(false)) << "Escape is Cancel";

    ask("prompt('Name?', 'Read')");
    ASSERT_NE(waitForDialog(), nullptr);
    key("End s Return");
    EXPECT_EQ(answer(), Json("Reads")) << "typed into the field, Return answers OK";

    ask("prompt('Name?', 'Read')");
    ASSERT_NE(waitForDialog(), nullptr);
    key("Escape");
    EXPECT_EQ(answer(), Json(nullptr)) << "a cancelled prompt gives null";
    EXPECT_EQ(shownDialog(), nullptr) << "every dialog went away";
}

}  // namespace
}  // namespace norvane
