#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// A keyboard shortcut. `command` is the primary modifier of the platform (Ctrl
// on Linux); `key` is one character or a named key such as "F11".
struct KeyEquivalent {
    enum Modifier : unsigned { command = 1, shift = 2, option = 4, control = 8 };
    std::string key;
    unsigned modifiers = command;
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

// Commands that go to whatever has the keyboard focus or to the application
// itself rather than to a plugin.
enum class StandardAction {
    none, about, hide, hideOthers, showAll, quit,
    closeWindow, minimize, zoom, toggleFullScreen,
    undo, redo, cut, copy, paste, selectAll,
};

// One menu entry: a plain entry, a separator, or a submenu holding `items`.
// A plain entry runs its standard action or `onChoose`; with neither it does
// nothing when chosen.
struct MenuItem {
    enum class Kind { entry, separator, submenu };
    enum class Role { none, services, windows, help };

    Kind kind = Kind::entry;
    std::string title;
    std::optional<KeyEquivalent> key;
    StandardAction standardAction = StandardAction::none;
    std::function<void()> onChoose;
    // Decides whether the entry can be chosen, asked whenever the menu is
    // validated; an entry without one is enabled unless `enabled` is false.
    std::function<bool()> validate;
    bool enabled = true;
    bool checked = false;
    Role role = Role::none;
    std::vector<MenuItem> items;
};

// The application's main menu: the top-level entries, each holding a submenu.
class MainMenu {
public:
    using ItemId = std::uint64_t;

    virtual ~MainMenu() = default;
    [[nodiscard]] virtual size_t count() const = 0;
    // Inserts a top-level entry at `index` (at most count()); returns its id.
    virtual ItemId insert(MenuItem item, size_t index) = 0;
    // Removes a top-level entry; an unknown id is ignored.
    virtual void remove(ItemId item) = 0;
    // Where the entry is now, or nothing once it was removed.
    [[nodiscard]] virtual std::optional<size_t> indexOf(ItemId item) const = 0;
    // Asks every entry's `validate` again, e.g. after the state it reads changed.
    virtual void validateItems() = 0;
};

}  // namespace norvane
