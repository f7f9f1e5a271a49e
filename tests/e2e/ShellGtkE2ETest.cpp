// The window chrome on the real GTK window: the menu bar GTK builds from the
// main menu, page menus filled when opened, shortcuts and their enabled state,
// the header-bar toolbar, and the background colour by theme.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/E2EApp.h"

namespace norvane {
namespace {

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
    if (match(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GtkWidget* found = nullptr;
    struct Search {
        const std::function<bool(GtkWidget*)>* match;
        GtkWidget** found;
    } search{&match, &found};
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (!*s->found) *s->found = findWidget(child, *s->match);
    }, &search);
    return found;
}

std::vector<GtkWidget*> children(GtkWidget* container) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* it = list; it; it = it->next) out.push_back(GTK_WIDGET(it->data));
    g_list_free(list);
    return out;
}

// The text a menu item shows (mnemonic marks resolved).
std::string labelOf(GtkWidget* item) {
    GtkWidget* label = findWidget(item, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
    return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// The menu entries (not separators) of a GTK menu.
std::vector<GtkWidget*> entriesOf(GtkWidget* menu) {
    std::vector<GtkWidget*> out;
    for (auto* child : children(menu))
        if (!GTK_IS_SEPARATOR_MENU_ITEM(child)) out.push_back(child);
    return out;
}

class ShellGtkE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        app.launch();
        drain();
        window = dynamic_cast<GtkMainWindow*>(app.delegate().window());
        ASSERT_NE(window, nullptr);
        menuBar = findWidget(GTK_WIDGET(window->gtkWindow()), [](GtkWidget* w) { return GTK_IS_MENU_BAR(w); });
        ASSERT_NE(menuBar, nullptr) << "the window shows the main menu as a menu bar";
    }

    void call(const std::string& method, const Json& options) {
        app.delegate().chrome()->handle(method, options, Completion([](Completion::Answer) {}));
        drain();
    }

    std::vector<std::string> topTitles() {
        std::vector<std::string> out;
        for (auto* item : children(menuBar)) out.push_back(labelOf(item));
        return out;
    }

    GtkWidget* topMenu(const std::string& title) {
        for (auto* item : children(menuBar))
            if (labelOf(item) == title) return gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        return nullptr;
    }

    // The one application action bound to a shortcut, or empty.
    std::string actionFor(const char* accel) {
        gchar** names = gtk_application_get_actions_for_accel(app.application(), accel);
        std::string found = names && names[0] && !names[1] ? names[0] : "";
        g_strfreev(names);
        return found;
    }

    bool enabled(const std::string& detailed) {
        const std::string name = detailed.substr(detailed.find('.') + 1);
        return g_action_group_get_action_enabled(G_ACTION_GROUP(app.application()), name.c_str());
    }

    E2EApp app;
    GtkMainWindow* window = nullptr;
    GtkWidget* menuBar = nullptr;
};

TEST_F(ShellGtkE2ETest, MenuBarShowsTheMainMenuAndPageMenusFillWhenOpened) {
    EXPECT_EQ(topTitles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Window"}));
    std::vector<std::string> view;
    for (auto* item : entriesOf(topMenu("View"))) view.push_back(labelOf(item));
    EXPECT_EQ(view, (std::vector<std::string>{"Today", "Journey", "Norvane", "Friends", "Enter Full Screen"}));

    Json items = Json::array({Json{{"kind", "submenu"}, {"title", "More_Things"},
                                   {"items", Json::array({Json{{"title", "Inner"}, {"action", "inner"}}})}}});
    for (int i = 0; i < 200; ++i) items.push_back(Json{{"title", "Entry " + std::to_string(i)}, {"action", "e"}});
    call("setMenus", {{"menus", Json::array({Json{{"title", "Help"}}, Json{{"title", "Wide"}, {"items", items}}})}});
    EXPECT_EQ(topTitles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Wide", "Window", "Help"}));

    GtkWidget* wide = topMenu("Wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(entriesOf(wide).empty()) << "nothing is built before the menu opens";
    gtk_widget_show(wide);  // what opening the menu does first
    drain();
    const auto entries = entriesOf(wide);
    ASSERT_EQ(entries.size(), 201u);
    EXPECT_EQ(labelOf(entries[0]), "More_Things") << "titles are shown as written";
    GtkWidget* more = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entries[0]));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(entriesOf(more).empty());
    gtk_widget_show(more);
    drain();
    ASSERT_EQ(entriesOf(more).size(), 1u);
    EXPECT_EQ(labelOf(entriesOf(more)[0]), "Inner");
    gtk_widget_hide(more);
    gtk_widget_hide(wide);

    call("setMenus", {{"menus", Json::array()}});
    EXPECT_EQ(topTitles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Window"}));
}

TEST_F(ShellGtkE2ETest, ShortcutsUseCtrlForCommandAndFollowValidation) {
    const auto today = actionFor("<Primary>1");
    ASSERT_FALSE(today.empty());
    EXPECT_FALSE(enabled(today)) << "navigation is off until the page says it is not focused";
    const auto settings = actionFor("<Primary>comma");
    ASSERT_FALSE(settings.empty());
    call("setChrome", {{"focused", false}});
    EXPECT_TRUE(enabled(today));
    EXPECT_TRUE(enabled(settings));
    call("setChrome", {{"focused", true}});
    EXPECT_FALSE(enabled(today));

    EXPECT_EQ(actionFor("<Primary>w"), "app.close-window");
    EXPECT_EQ(actionFor("<Primary>q"), "app.quit");
    EXPECT_EQ(actionFor("<Primary><Shift>z"), "app.redo");
    EXPECT_EQ(actionFor("<Primary>z"), "app.undo");
    EXPECT_EQ(actionFor("<Primary>m"), "app.minimize");
    EXPECT_EQ(actionFor("F11"), "app.toggle-fullscreen");
    EXPECT_EQ(actionFor("<Primary><Super>f"), "") << "F11 alone, the desktop's key";
    EXPECT_EQ(actionFor("<Primary><Alt>h"), "") << "no Hide Others on Linux";
}

TEST_F(ShellGtkE2ETest, MenusKeepWhatMeansSomethingOnLinuxAndMaximizeAndF11Work) {
    std::vector<std::string> application;
    for (auto* item : entriesOf(topMenu("Norvane"))) application.push_back(labelOf(item));
    EXPECT_EQ(application, (std::vector<std::string>{"About Norvane", "Settings\u2026", "Hide Norvane", "Quit Norvane"}));
    std::vector<std::string> windowMenu;
    for (auto* item : entriesOf(topMenu("Window"))) windowMenu.push_back(labelOf(item));
    EXPECT_EQ(windowMenu, (std::vector<std::string>{"Minimize", "Maximize"}));

    // Maximising is the window manager's: one runs for this test.
    GPid manager = 0;
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &manager, nullptr));
    struct Stop {
        GPid pid;
        ~Stop() { kill(pid, SIGTERM); g_spawn_close_pid(pid); }
    } stop{manager};
    ASSERT_TRUE(app.spinUntil([] {
        gchar* out = nullptr;
        g_spawn_command_line_sync("xprop -root _NET_SUPPORTING_WM_CHECK", &out, nullptr, nullptr, nullptr);
        const bool up = out && std::string(out).find("window id") != std::string::npos;
        g_free(out);
        return up;
    }, 20));

    GtkWindow* main = window->gtkWindow();
    auto state = [&] { return gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(main))); };
    ASSERT_TRUE(app.spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(main)); }));
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "zoom", nullptr);
    EXPECT_TRUE(app.spinUntil([&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) != 0; }, 10)) << "Maximize maximizes";
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "zoom", nullptr);
    EXPECT_TRUE(app.spinUntil([&] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) == 0; }, 10)) << "and back";
    ASSERT_EQ(actionFor("F11"), "app.toggle-fullscreen");
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "toggle-fullscreen", nullptr);
    EXPECT_TRUE(app.spinUntil([&] { return (state() & GDK_WINDOW_STATE_FULLSCREEN) != 0; }, 10));
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "toggle-fullscreen", nullptr);
    EXPECT_TRUE(app.spinUntil([&] { return (state() & GDK_WINDOW_STATE_FULLSCREEN) == 0; }, 10));
}

// The build tree's icons folder on the theme's path, as the program adds it.
TEST_F(ShellGtkE2ETest, AboutShowsTheIconAndTheVersion) {
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), NORVANE_BUILD_ICONS);
    g_action_group_activate_action(G_ACTION_GROUP(app.application()), "about", nullptr);
    GtkAboutDialog* about = nullptr;
    ASSERT_TRUE(app.spinUntil([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next)
            if (GTK_IS_ABOUT_DIALOG(it->data)) about = GTK_ABOUT_DIALOG(it->data);
        g_list_free(tops);
        return about != nullptr;
    }));
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "Norvane");
    EXPECT_STREQ(gtk_about_dialog_get_version(about), NORVANE_VERSION);
    EXPECT_STREQ(gtk_about_dialog_get_logo_icon_name(about), "com.wrenfield.app");
    GdkPixbuf* icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), "com.wrenfield.app", 64,
                                               GtkIconLookupFlags(0), nullptr);
    EXPECT_NE(icon, nullptr) << "the icon is found in the build tree";
    if (icon) g_object_unref(icon);
    gtk_widget_destroy(GTK_WIDGET(about));
}

TEST_F(ShellGtkE2ETest, HeaderBarToolbarShowsBalanceAndSettings) {
    GtkHeaderToolbar& toolbar = window->headerToolbar();
    EXPECT_TRUE(toolbar.itemIdentifiers().empty());
    call("setChrome", {{"focused", false}, {"balance", 120}, {"title", "Today"}});
    EXPECT_STREQ(gtk_window_get_title(window->gtkWindow()), "Today");
    ASSERT_EQ(toolbar.itemIdentifiers(),
              (std::vector<std::string>{ToolbarItem::flexibleSpace, "balance", "settings"}));
    GtkWidget* balance = toolbar.widget(1);
    ASSERT_TRUE(GTK_IS_BUTTON(balance));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(balance)), "120 pts");
    gchar* tip = gtk_widget_get_tooltip_text(balance);
    EXPECT_STREQ(tip, "Norvane");
    g_free(tip);
    GtkWidget* gear = toolbar.widget(2);
    ASSERT_TRUE(GTK_IS_BUTTON(gear));
    EXPECT_NE(gtk_button_get_image(GTK_BUTTON(gear)), nullptr);
    EXPECT_TRUE(gtk_widget_is_ancestor(gear, GTK_WIDGET(window->headerBar())));

    call("setChrome", {{"focused", false}, {"balance", 125}});
    EXPECT_EQ(toolbar.widget(1), balance) << "same items: only the title changes";
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(balance)), "125 pts");
}

TEST_F(ShellGtkE2ETest, BackgroundFollowsTheDarkOrLightTheme) {
    // The colour GTK actually paints in the header bar, left of its title.
    const auto painted = [&] {
        GtkWidget* header = GTK_WIDGET(window->headerBar());
        const int width = gtk_widget_get_allocated_width(header);
        const int height = gtk_widget_get_allocated_height(header);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(header, cr);
        cairo_surface_flush(surface);
        const auto* pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                              (height / 2) * cairo_image_surface_get_stride(surface)) + 8;
        const MainWindow::Colour colour{int(*pixel >> 16 & 0xff), int(*pixel >> 8 & 0xff), int(*pixel & 0xff)};
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return colour;
    };
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    drain();
    EXPECT_TRUE(window->background().isDark());
    EXPECT_EQ(painted(), (MainWindow::Colour{13, 26, 21}));
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    drain();
    EXPECT_EQ(painted(), (MainWindow::Colour{244, 241, 232}));
}

}  // namespace
}  // namespace norvane
