#pragma once
#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <vector>
#include "platform/MainMenu.h"

namespace norvane {

// The main menu as plain values. Validation answers are kept per entry, as a
// real menu would show them: asked when an entry is inserted and on every
// validateItems().
class FakeMainMenu final : public MainMenu {
public:
    struct Top {
        ItemId id;
        MenuItem item;
    };

    [[nodiscard]] size_t count() const override { return entries.size(); }
    ItemId insert(MenuItem item, size_t index) override {
        const ItemId id = ++lastId;
        auto at = entries.insert(std::next(entries.begin(), static_cast<std::ptrdiff_t>(index)), Top{id, std::move(item)});
        validate(at->item);
        return id;
    }
    void remove(ItemId id) override {
        std::erase_if(entries, [id](const Top& top) { return top.id == id; });
        validated.clear();  // the removed entries' addresses may be reused
        for (auto& top : entries) validate(top.item);
    }
    [[nodiscard]] std::optional<size_t> indexOf(ItemId id) const override {
        size_t index = 0;
        for (const auto& top : entries) {
            if (top.id == id) return index;
            ++index;
        }
        return std::nullopt;
    }
    void validateItems() override {
        ++validations;
        for (auto& top : entries) validate(top.item);
    }

    [[nodiscard]] std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& top : entries) out.push_back(top.item.title);
        return out;
    }
    // The entry reached by following titles from the top level; null if none.
    MenuItem* find(const std::vector<std::string>& path) {
        std::vector<MenuItem>* level = nullptr;
        MenuItem* found = nullptr;
        for (auto& top : entries)
            if (!path.empty() && top.item.title == path[0]) found = &top.item;
        for (size_t i = 1; found && i < path.size(); ++i) {
            level = &found->items;
            const auto it = std::find_if(level->begin(), level->end(),
                                         [&](const MenuItem& item) { return item.title == path[i]; });
            found = it == level->end() ? nullptr : &*it;
        }
        return found;
    }
    // Whether the entry can be chosen as the menu shows it now.
    [[nodiscard]] bool isEnabled(const MenuItem& item) const {
        const auto it = validated.find(&item);
        return item.enabled && (it == validated.end() || it->second);
    }

    std::list<Top> entries;  // a list: entries stay where they are while others come and go
    int validations = 0;

private:
    // Iterative: page menus may nest deeper than a test's stack likes.
    void validate(MenuItem& root) {
        std::vector<MenuItem*> todo{&root};
        while (!todo.empty()) {
            MenuItem* item = todo.back();
            todo.pop_back();
            if (item->validate) validated[item] = item->validate();
            for (auto& child : item->items) todo.push_back(&child);
        }
    }
    std::map<const MenuItem*, bool> validated;
    ItemId lastId = 0;
};

}  // namespace norvane
