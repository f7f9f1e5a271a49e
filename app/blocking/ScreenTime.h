#pragma once
#include <functional>
#include <memory>
#include "app/blocking/AppBlocker.h"
#include "app/blocking/AppPicker.h"
#include "app/bridge/Bridge.h"
#include "app/bridge/MacPlugin.h"
#include "app/webfilter/WebFilterController.h"
#include "platform/ApplicationFolders.h"
#include "platform/MainWindow.h"
#include "platform/PickerSheet.h"

namespace norvane {

// What the "ScreenTime" plugin is made from: the blocker's services, the
// picker's sheets and application folders, and the web filter it hands its
// rules to. The references outlive the plugin.
struct ScreenTimeParts {
    BlockingServices services;
    PickerSheets& sheets;
    const ApplicationFolders& folders;
    std::shared_ptr<WebFilterController> filter;
};

// Makes the "ScreenTime" plugin as the application registers it: an AppBlocker
// with its own AppPicker (attached to the window that `window` provides) and
// the given filter. The returned plugin keeps its picker and filter alive for
// as long as it lives. Nothing when no filter is given.
std::shared_ptr<MacPlugin> makeScreenTime(const ScreenTimeParts& parts, Bridge& bridge,
                                          std::function<void()> showWindow, std::function<MainWindow*()> window);

}  // namespace norvane
