#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvane {

// One entry of a status item's menu: a titled entry that runs `onChoose`, or a
// separator line.
struct StatusMenuEntry {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    std::string title;
    std::function<void()> onChoose;

    static StatusMenuEntry separator() { return {Kind::separator, {}, nullptr}; }
};

// An item in the desktop's status area (tray): a symbol, a short text beside
// it and a menu. Destroying the item removes it from the status area.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The text shown beside the symbol.
    virtual void setTitle(const std::string& title) = 0;
    // Replaces the whole menu; choosing an entry calls its onChoose on the main
    // thread.
    virtual void setMenu(std::vector<StatusMenuEntry> entries) = 0;
};

// The desktop's status area.
class StatusBar {
public:
    struct Look {
        std::string symbol;                    // a symbol name, e.g. "timer"
        std::string accessibilityDescription;  // what a screen reader says for the symbol
        // Tells the application's items apart in the status area (the desktop
        // keys them by it); one item per key at a time.
        std::string key = "timer";
    };

    virtual ~StatusBar() = default;
    // Adds an item showing `look` with an empty title and menu. Where the
    // desktop has no status area the item still exists and shows nothing.
    [[nodiscard]] virtual std::unique_ptr<StatusItem> addItem(const Look& look) = 0;
};

}  // namespace norvane
