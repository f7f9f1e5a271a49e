#include "app/blocking/AppPicker.h"

#include <algorithm>
#include <set>
#include "platform/BlockingTables.h"
#include "app/blocking/UnicodeText.h"

namespace norvane {
namespace {

// The first non-empty piece of `text` split at `separator`, or empty text.
std::u32string firstPiece(std::u32string_view text, char32_t separator) {
    size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) return std::u32string(text.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

}  // namespace

// A sheet on screen and the view it draws; kept until the user answers.
struct AppPicker::Open {
    std::unique_ptr<PickerView> view;
    std::unique_ptr<Sheet> sheet;
};

void AppPicker::pick(const std::string& title, Content content, const Choice& selected, bool sitesOn,
                     std::function<void()> allowSites, std::function<void(std::optional<Choice>)> finish) {
    MainWindow* mainWindow = window ? window() : nullptr;
    if (!mainWindow) return finish(std::nullopt);

    auto open = std::make_shared<Open>();
    // The loop, not the picker: the sheet may answer after the picker is gone.
    auto answer = [&loop = loop, finish = std::move(finish), open](std::optional<Choice> choice) mutable {
        // End the sheet and drop the view on a later turn: the view is still
        // inside its own call. Moving `open` out also ends its self-reference.
        loop.post([open = std::move(open)] {
            open->sheet.reset();
            open->view.reset();
        });
        finish(std::move(choice));
    };
    open->view = std::make_unique<PickerView>(PickerView::Parameters{
        title, content, content == Content::sites ? std::vector<App>{} : installedApps(), selected, sitesOn,
        std::move(allowSites), std::move(answer)});
    auto& view = *open->view;
    std::erase_if(shown, [](const std::weak_ptr<Open>& entry) { return entry.expired(); });
    shown.push_back(open);
    open->sheet = sheets.begin(*mainWindow, view);
    // `open` now lives in the view's answer callback until the user answers.
    if (!open->sheet) view.cancel();
}

void AppPicker::sitesChanged(PickerView::Sites state) {
    for (const auto& entry : shown)
        if (auto open = entry.lock(); open && open->view && !open->view->isFinished()) open->view->setSites(state);
}

std::vector<AppPicker::App> AppPicker::installedApps() const {
    std::set<std::string> taken;
    std::vector<App> apps;
    for (const auto& folder : folders.folders()) {
        for (const auto& entry : folders.entries(folder)) {
            if (!entry.isApplication || !entry.identifier) continue;
            const auto& id = *entry.identifier;
            if (id == blocking::ownBundleIdentifier || blocking::isExemptApp(id)) continue;
            if (!taken.insert(id).second) continue;  // an earlier folder has it
            apps.push_back({id, entry.displayName, entry.path});
        }
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const App& a, const App& b) { return unicode::lessIgnoringCase(a.name, b.name); });
    return apps;
}

std::optional<std::string> AppPicker::normalizeSite(std::string_view text) {
    const auto decoded = unicode::decode(text);
    if (!decoded) return std::nullopt;
    std::u32string_view view = *decoded;
    while (!view.empty() && unicode::isWhiteSpaceOrNewline(view.front())) view.remove_prefix(1);
    while (!view.empty() && unicode::isWhiteSpaceOrNewline(view.back())) view.remove_suffix(1);
    auto site = unicode::lowercased(view);
    if (const auto scheme = site.find(U"://"); scheme != std::u32string::npos) site.erase(0, scheme + 3);
    site = firstPiece(site, U'/');
    site = firstPiece(site, U':');
    if (site.starts_with(U"www.")) site.erase(0, 4);

    if (site.find(U'.') == std::u32string::npos || site.front() == U'.' || site.back() == U'.') return std::nullopt;
    for (char32_t c : site)
        if (c != U'.' && c != U'-' && !unicode::isLetterOrNumber(c)) return std::nullopt;
    return unicode::encode(site);
}

}  // namespace norvane
