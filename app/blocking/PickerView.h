#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "platform/PickerSheet.h"

namespace norvane {

// The chosen bundle identifiers and hosts: the selection going into the picker
// and the user's answer coming out.
struct PickerChoice {
    std::vector<std::string> apps;
    std::vector<std::string> sites;
    bool operator==(const PickerChoice&) const = default;
};

// An installed application the picker offers.
struct PickerApp {
    std::string id;
    std::string name;
    std::string url;  // its location; gives the icon
    bool operator==(const PickerApp&) const = default;
};

// The picker sheet's state and behaviour: ticked applications, the site list,
// the page shown, the search and entry fields, and Done/Cancel. The sheet on
// screen only draws it and forwards the user's actions.
class PickerView final : public PickerSheetView {
public:
    struct Parameters {
        std::string title;
        Page content = Page::both;
        std::vector<PickerApp> apps;  // already sorted
        PickerChoice selected;
        bool sitesOn = false;
        std::function<void()> allowSites;
        std::function<void(std::optional<PickerChoice>)> finish;  // called once
    };

    // The website filter as the notice tells of it.
    enum class Sites { on, waiting, off, unreachable };

    explicit PickerView(Parameters parameters);

    // The filter's state changed while the sheet shows; the notice follows
    // (and goes once the filter is on).
    void setSites(Sites state);
    [[nodiscard]] Sites sitesState() const { return sitesNow; }

    [[nodiscard]] std::string title() const override { return parameters.title; }
    [[nodiscard]] Page content() const override { return parameters.content; }
    [[nodiscard]] Page tab() const override { return page; }
    void setTab(Page page) override;
    [[nodiscard]] const std::string& query() const override { return search; }
    void setQuery(std::string text) override { search = std::move(text); }
    [[nodiscard]] std::vector<Row> shownApps() const override;
    [[nodiscard]] bool isTicked(const std::string& id) const override { return selectedApps.contains(id); }
    void setTicked(const std::string& id, bool ticked) override;
    [[nodiscard]] bool showsNotice() const override { return sitesNow != Sites::on; }
    [[nodiscard]] std::string noticeText() const override;
    [[nodiscard]] std::string noticeButton() const override;
    void pressNotice() override;
    [[nodiscard]] const std::string& newSite() const override { return entry; }
    void setNewSite(std::string text) override { entry = std::move(text); }
    [[nodiscard]] bool canAddSite() const override;
    void addSite() override;
    [[nodiscard]] const std::vector<std::string>& sites() const override { return siteList; }
    void removeSite(const std::string& site) override;
    [[nodiscard]] std::string summary() const override;
    void done() override;
    void cancel() override;

    [[nodiscard]] bool isFinished() const { return finished; }

private:
    void finish(std::optional<PickerChoice> answer);

    Parameters parameters;
    std::set<std::string> selectedApps;
    std::vector<std::string> siteList;
    Page page;
    std::string search;
    std::string entry;
    Sites sitesNow;
    bool asked = false;  // pressed, and the filter has not answered yet
    bool finished = false;
};

}  // namespace norvane
