#include "platform/linux/shell/AyatanaStatusBar.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/linux/system/GObjectPtr.h"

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

// Asks the bus daemon whether a panel's watcher is there; the answer comes
// later on the main loop (nothing when cancelled), so no call waits for the bus.
void askForWatcher(GCancellable* cancellable, std::function<void(bool present)> answer) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_clear_error(&error);
        g_clear_error(&error);
        if (!bus) return (*answer)(false);
        g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                               +[](GObject* source, GAsyncResult* result, gpointer data) {
                                   std::unique_ptr<std::function<void(bool)>> answer(
                                       static_cast<std::function<void(bool)>*>(data));
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                                   gboolean owned = FALSE;
                                   if (reply) {
                                       g_variant_get(reply, "(b)", &owned);
                                       g_variant_unref(reply);
                                   }
                                   (*answer)(owned);
                               },
                               answer.release());
    }, new std::function<void(bool)>(std::move(answer)));
}

class AyatanaStatusItem final : public StatusItem {
public:
    explicit AyatanaStatusItem(const StatusBar::Look& look)
        : indicator(adoptRef(app_indicator_new(AyatanaStatusBar::indicatorIdFor(look.key).c_str(), iconName(look.symbol).c_str(),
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

AyatanaStatusBar::AyatanaStatusBar(LogSink& sink)
    : log(sink, "com.wrenfield.app", "timer"), cancellable(adoptRef(g_cancellable_new())) {}

AyatanaStatusBar::~AyatanaStatusBar() {
    g_cancellable_cancel(cancellable.get());
    *alive = false;
}

std::unique_ptr<StatusItem> AyatanaStatusBar::addItem(const Look& look) {
    if (!watcherChecked) {
        watcherChecked = true;
        askForWatcher(cancellable.get(), [this, alive = std::weak_ptr<bool>(alive)](bool present) {
            if (alive.expired() || present) return;
            log.error("no StatusNotifierWatcher on the session bus: the session timer is exported but no panel shows it");
        });
    }
    return std::make_unique<AyatanaStatusItem>(look);
}

}  // namespace norvane
