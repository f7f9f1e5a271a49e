#include "app/blocking/ScreenTime.h"

namespace norvane {
namespace {

// The blocker with the picker and filter it holds by reference; members are
// destroyed in reverse order, so the blocker goes before them.
struct ScreenTimeHolder {
    ScreenTimeHolder(const ScreenTimeParts& parts, std::function<MainWindow*()> window)
        : picker(std::move(window), parts.sheets, parts.folders, parts.services.loop), filter(parts.filter) {}

    AppPicker picker;
    std::shared_ptr<WebFilterController> filter;
    std::shared_ptr<AppBlocker> blocker;
};

}  // namespace

std::shared_ptr<MacPlugin> makeScreenTime(const ScreenTimeParts& parts, Bridge& bridge,
                                          std::function<void()> showWindow, std::function<MainWindow*()> window) {
    if (!parts.filter) return nullptr;
    auto holder = std::make_shared<ScreenTimeHolder>(parts, std::move(window));
    holder->blocker = AppBlocker::create(parts.services, holder->picker, *holder->filter, bridge, std::move(showWindow));
    // Shares ownership of the whole holder, points at the plugin.
    return std::shared_ptr<MacPlugin>(holder, holder->blocker.get());
}

}  // namespace norvane
