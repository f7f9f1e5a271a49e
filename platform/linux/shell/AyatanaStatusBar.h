#pragma once
#include <gio/gio.h>

#include <memory>
#include "platform/Log.h"
#include "platform/StatusItem.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

// Status items as StatusNotifierItems (libayatana-appindicator3): the symbol as
// a themed icon, the title as the indicator's label, the menu as its dbusmenu.
// Panels that draw no labels still show the icon and the menu. Where no
// StatusNotifierWatcher is on the session bus the items are exported all the
// same but nothing shows them; that is logged once, when the bus has answered
// (the first item never waits for it).
class AyatanaStatusBar final : public StatusBar {
public:
    explicit AyatanaStatusBar(LogSink& log);
    ~AyatanaStatusBar() override;
    [[nodiscard]] std::unique_ptr<StatusItem> addItem(const Look& look) override;

    // The indicator id of the session timer's item; D-Bus exports an item
    // under /org/ayatana/NotificationItem/<id>, where <id> is this prefix
    // followed by the item's key.
    static constexpr const char* indicatorPrefix = "com_wrenfield_app_";
    static constexpr const char* indicatorId = "com_wrenfield_app_timer";
    static std::string indicatorIdFor(const std::string& key) { return indicatorPrefix + key; }

private:
    Logger log;
    bool watcherChecked = false;
    GObjectPtr<GCancellable> cancellable;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace norvane
