#pragma once
#include <string>
#include <vector>
#include "platform/Toolbar.h"

namespace norvane {

// Keeps the items in order and counts every change, so a test sees both what
// is shown and how it got there.
class FakeToolbar final : public Toolbar {
public:
    [[nodiscard]] std::vector<std::string> itemIdentifiers() const override {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.identifier);
        return out;
    }
    void insertItem(ToolbarItem item, size_t index) override {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        ++insertions;
    }
    void removeItem(size_t index) override {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        ++removals;
    }
    void setItemTitle(size_t index, const std::string& title, const std::string& label) override {
        items.at(index).title = title;
        items.at(index).label = label;
    }

    // The item with `identifier`, or null.
    ToolbarItem* find(const std::string& identifier) {
        for (auto& item : items)
            if (item.identifier == identifier) return &item;
        return nullptr;
    }

    std::vector<ToolbarItem> items;
    int insertions = 0;
    int removals = 0;
};

}  // namespace norvane
