#pragma once
#include <memory>
#include <string>
#include <vector>
#include "platform/StatusItem.h"

namespace norvane {

// A status area that records its items; the test reads titles and menus and
// chooses entries as the user would.
class FakeStatusBar final : public StatusBar {
public:
    struct Shown {
        Look look;
        std::string title;
        std::vector<StatusMenuEntry> menu;
        int menuUpdates = 0;
        bool removed = false;
    };

    class Item final : public StatusItem {
    public:
        explicit Item(std::shared_ptr<Shown> shown) : shown(std::move(shown)) {}
        ~Item() override { shown->removed = true; }
        void setTitle(const std::string& title) override { shown->title = title; }
        void setMenu(std::vector<StatusMenuEntry> entries) override {
            shown->menu = std::move(entries);
            ++shown->menuUpdates;
        }

    private:
        std::shared_ptr<Shown> shown;
    };

    std::unique_ptr<StatusItem> addItem(const Look& look) override {
        items.push_back(std::make_shared<Shown>(Shown{look, {}, {}, 0, false}));
        return std::make_unique<Item>(items.back());
    }

    // The item on display, or nullptr.
    [[nodiscard]] Shown* live() const {
        for (const auto& shown : items)
            if (!shown->removed) return shown.get();
        return nullptr;
    }

    // Titles of the live item's menu, separators as "-".
    [[nodiscard]] std::vector<std::string> menuTitles() const {
        std::vector<std::string> titles;
        if (auto* shown = live())
            for (const auto& entry : shown->menu)
                titles.push_back(entry.kind == StatusMenuEntry::Kind::separator ? "-" : entry.title);
        return titles;
    }

    // Chooses the live item's entry with this title; false when there is none.
    bool choose(const std::string& title) const {
        if (auto* shown = live())
            for (const auto& entry : shown->menu)
                if (entry.kind == StatusMenuEntry::Kind::item && entry.title == title && entry.onChoose) {
                    entry.onChoose();
                    return true;
                }
        return false;
    }

    std::vector<std::shared_ptr<Shown>> items;
};

}  // namespace norvane
