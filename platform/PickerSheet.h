#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/MainWindow.h"

namespace norvane {

// The app and site picker as a sheet draws it: everything shown and every
// user action. The logic implements it; the sheet only reads and forwards.
class PickerSheetView {
public:
    enum class Page { apps, sites, both };
    struct Row {
        std::string id;
        std::string name;
        std::string path;  // gives the icon
    };

    virtual ~PickerSheetView() = default;
    [[nodiscard]] virtual std::string title() const = 0;
    [[nodiscard]] virtual Page content() const = 0;          // `both` shows the Apps/Websites switch
    [[nodiscard]] virtual Page tab() const = 0;              // apps or sites
    virtual void setTab(Page page) = 0;
    // Application page.
    [[nodiscard]] virtual const std::string& query() const = 0;
    virtual void setQuery(std::string text) = 0;
    [[nodiscard]] virtual std::vector<Row> shownApps() const = 0;
    [[nodiscard]] virtual bool isTicked(const std::string& id) const = 0;
    virtual void setTicked(const std::string& id, bool ticked) = 0;
    // Site page. The notice follows the website filter while the sheet
    // shows: `onNoticeChange`, set by the sheet, says when to draw it again.
    std::function<void()> onNoticeChange;
    [[nodiscard]] virtual bool showsNotice() const = 0;
    [[nodiscard]] virtual std::string noticeText() const = 0;
    [[nodiscard]] virtual std::string noticeButton() const = 0;
    virtual void pressNotice() = 0;
    [[nodiscard]] virtual const std::string& newSite() const = 0;
    virtual void setNewSite(std::string text) = 0;
    [[nodiscard]] virtual bool canAddSite() const = 0;
    virtual void addSite() = 0;
    [[nodiscard]] virtual const std::vector<std::string>& sites() const = 0;
    virtual void removeSite(const std::string& site) = 0;
    // Bottom bar.
    [[nodiscard]] virtual std::string summary() const = 0;
    virtual void done() = 0;
    virtual void cancel() = 0;
};

// A sheet on screen; destroying it ends the sheet.
class Sheet {
public:
    virtual ~Sheet() = default;
};

// Shows picker sheets, modal for the main window only.
class PickerSheets {
public:
    static constexpr int width = 380;
    static constexpr int height = 520;

    virtual ~PickerSheets() = default;
    // Begins a sheet over `window` drawing `view`, which outlives the sheet.
    // Nothing when no sheet can be shown; the caller then treats it as Cancel.
    [[nodiscard]] virtual std::unique_ptr<Sheet> begin(MainWindow& window, PickerSheetView& view) = 0;
};

}  // namespace norvane
