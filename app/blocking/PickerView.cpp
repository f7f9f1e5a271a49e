#include "app/blocking/PickerView.h"

#include <algorithm>
#include "app/blocking/AppPicker.h"
#include "app/blocking/UnicodeText.h"

namespace norvane {
namespace {

std::string countPart(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

PickerView::PickerView(Parameters parameters)
    : parameters(std::move(parameters)),
      selectedApps(this->parameters.selected.apps.begin(), this->parameters.selected.apps.end()),
      siteList(this->parameters.selected.sites),
      page(this->parameters.content == Page::sites ? Page::sites : Page::apps),
      sitesNow(this->parameters.sitesOn ? Sites::on : Sites::off) {}

void PickerView::setSites(Sites state) {
    // Any answer of the filter's ends the wait for it.
    const bool changed = state != sitesNow || asked;
    sitesNow = state;
    asked = false;
    if (changed && onNoticeChange) onNoticeChange();
}

void PickerView::setTab(Page next) {
    // Only a picker with both pages can switch, and only between the two.
    if (parameters.content == Page::both && next != Page::both) page = next;
}

std::vector<PickerView::Row> PickerView::shownApps() const {
    std::vector<Row> rows;
    for (const auto& app : parameters.apps)
        if (search.empty() || unicode::containsIgnoringCase(app.name, search)) rows.push_back({app.id, app.name, app.url});
    return rows;
}

void PickerView::setTicked(const std::string& id, bool ticked) {
    if (ticked) selectedApps.insert(id);
    else selectedApps.erase(id);
}

// On Linux the approval is the desktop's administrator prompt (polkit), not
// a page of the system's settings.
std::string PickerView::noticeText() const {
    if (asked || sitesNow == Sites::waiting) return "Confirm the administrator prompt to turn on website blocking";
    if (sitesNow == Sites::unreachable) return "The website filter is not running";
    return "Website blocking is off";
}

std::string PickerView::noticeButton() const {
    if (asked || sitesNow == Sites::waiting) return "Ask again";
    if (sitesNow == Sites::unreachable) return "Start it";
    return "Turn on";
}

void PickerView::pressNotice() {
    asked = true;
    if (parameters.allowSites) parameters.allowSites();
}

bool PickerView::canAddSite() const { return AppPicker::normalizeSite(entry).has_value(); }

void PickerView::addSite() {
    const auto site = AppPicker::normalizeSite(entry);
    if (!site) return;  // the field keeps its text
    if (std::find(siteList.begin(), siteList.end(), *site) == siteList.end()) siteList.push_back(*site);
    entry.clear();
}

void PickerView::removeSite(const std::string& site) { std::erase(siteList, site); }

std::string PickerView::summary() const {
    std::vector<std::string> parts;
    if (!selectedApps.empty()) parts.push_back(countPart(selectedApps.size(), "app", "apps"));
    if (!siteList.empty()) parts.push_back(countPart(siteList.size(), "site", "sites"));
    if (parts.empty()) return "None";
    return parts.size() == 1 ? parts[0] : parts[0] + ", " + parts[1];
}

void PickerView::done() {
    // A std::set of UTF-8 texts is already in code-point order; identifiers of
    // applications no longer installed stay chosen.
    finish(PickerChoice{{selectedApps.begin(), selectedApps.end()}, siteList});
}

void PickerView::cancel() { finish(std::nullopt); }

void PickerView::finish(std::optional<PickerChoice> answer) {
    if (finished) return;
    finished = true;
    if (parameters.finish) parameters.finish(std::move(answer));
}

}  // namespace norvane
