#include "platform/linux/AyatanaStatusBar.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <utility>

#include "platform/linux/GObjectPtr.h"

namespace norvane {
namespace {

// Desktop icon themes have no "timer"; the alarm clock is the closest symbol.
std::string iconName(const std::string& symbol) { return symbol == "timer" ? "alarm-symbolic" : symbol; }

// A guide of the same shape with every digit at its widest, so the panel keeps
// the label's width while the seconds change.
std::string labelGuide(const std::string& title) {
    std::string guide = title;
    for (char& c : guide)
        if (c >= '0' && c <= '9') c = '0';
    return guide;
}

bool watcherPresent() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

class AyatanaStatusItem final : public StatusItem {
public:
    explicit AyatanaStatusItem(const StatusBar::Look& look)
        : indicator(adoptRef(app_indicator_new(AyatanaStatusBar::indicatorId, iconName(look.symbol).c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS))) {
        app_indicator_set_icon_full(indicator.get(), iconName(look.symbol).c_str(), look.accessibilityDescription.c_str());
        app_indicator_set_title(indicator.get(), "Norvane");
        // An indicator without a menu is not shown by most panels.
        setMenu({});
        app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    }

    ~AyatanaStatusItem() override {
        app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
        indicator.reset();  // unexports the item
        if (currentMenu) gtk_widget_destroy(GTK_WIDGET(currentMenu.get()));
    }

    void setTitle(const std::string& title) override {
        app_indicator_set_label(indicator.get(), title.c_str(), labelGuide(title).c_str());
    }

    void setMenu(std::vector<StatusMenuEntry> entries) override {
        GtkWidget* menu = gtk_menu_new();
        for (auto& entry : entries) {
            GtkWidget* widget = nullptr;
            if (entry.kind == StatusMenuEntry::Kind::separator) {
                widget = gtk_separator_menu_item_new();
            } else {
                widget = gtk_menu_item_new_with_label(entry.title.c_str());
                // The closure owns its copy of the callback and frees it with the item.
                auto* action = new std::function<void()>(std::move(entry.onChoose));
                g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                          auto& run = *static_cast<std::function<void()>*>(data);
                                          if (run) run();
                                      }),
                                      action, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                                      GConnectFlags(0));
            }
            gtk_widget_show(widget);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        }
        // A menu lives in a toplevel of its own, so dropping references does not
        // free it: the replaced one is destroyed explicitly.
        auto previous = std::exchange(currentMenu, adoptRef(GTK_MENU(menu)));
        app_indicator_set_menu(indicator.get(), currentMenu.get());
        if (previous) gtk_widget_destroy(GTK_WIDGET(previous.get()));
    }

private:
    GObjectPtr<AppIndicator> indicator;
    GObjectPtr<GtkMenu> currentMenu;
};

}  // namespace

AyatanaStatusBar::AyatanaStatusBar(LogSink& sink) : log(sink, "com.wrenfield.app", "timer") {}

std::unique_ptr<StatusItem> AyatanaStatusBar::addItem(const Look& look) {
    if (!watcherChecked) {
        watcherChecked = true;
        if (!watcherPresent())
            log.error("no StatusNotifierWatcher on the session bus: the session timer is exported but no panel shows it");
    }
    return std::make_unique<AyatanaStatusItem>(look);
}

}  // namespace norvane
