#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "app/blocking/PickerView.h"
#include "platform/ApplicationFolders.h"
#include "platform/MainLoop.h"
#include "platform/MainWindow.h"
#include "platform/PickerSheet.h"

namespace norvane {

// Lets the user choose applications and websites in a sheet over the main
// window, and answers the choice, or nothing for Cancel.
class AppPicker {
public:
    using Content = PickerSheetView::Page;
    using Choice = PickerChoice;
    using App = PickerApp;

    AppPicker(std::function<MainWindow*()> window, PickerSheets& sheets, const ApplicationFolders& folders,
              MainLoop& loop)
        : window(std::move(window)), sheets(sheets), folders(folders), loop(loop) {}

    // The main window to attach sheets to; may answer nothing.
    std::function<MainWindow*()> window;

    // Shows one sheet and answers `finish` exactly once: the choice on Done
    // (possibly empty lists), nothing on Cancel or when there is no window or
    // no sheet can be shown.
    void pick(const std::string& title, Content content, const Choice& selected, bool sitesOn,
              std::function<void()> allowSites, std::function<void(std::optional<Choice>)> finish);

    // The website filter's state changed: every sheet on screen follows.
    void sitesChanged(PickerView::Sites state);

    // The installed applications, first folder wins per identifier, without
    // this application and the exempt ones, sorted by name ignoring case.
    [[nodiscard]] std::vector<App> installedApps() const;

    // The host in a typed text ("HTTPS://www.Example.com:8080/a?b" ->
    // "example.com"), or nothing when the text cannot be a site.
    static std::optional<std::string> normalizeSite(std::string_view text);

private:
    struct Open;

    PickerSheets& sheets;
    const ApplicationFolders& folders;
    MainLoop& loop;
    std::vector<std::weak_ptr<Open>> shown;  // sheets not answered yet
};

}  // namespace norvane
