#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace norvane {

// One item of the window's toolbar, as its owner describes it.
struct ToolbarItem {
    // The identifier of the stretchable gap that pushes the items after it to
    // the far end; such an item has nothing else.
    static constexpr const char* flexibleSpace = "NSToolbarFlexibleSpaceItem";

    std::string identifier;
    std::string title;                     // text on the item, empty for none
    std::string label;                     // the item's name for assistive technology
    std::string toolTip;
    std::string symbol;                    // a named icon ("gearshape"), empty for none
    std::string accessibilityDescription;  // what the icon shows
    std::function<void()> onActivate;      // the item was clicked
};

// The items of the main window's toolbar, left to right.
class Toolbar {
public:
    virtual ~Toolbar() = default;
    [[nodiscard]] virtual std::vector<std::string> itemIdentifiers() const = 0;
    // `index` is at most the number of items.
    virtual void insertItem(ToolbarItem item, size_t index) = 0;
    virtual void removeItem(size_t index) = 0;
    // Changes the text of the item at `index`.
    virtual void setItemTitle(size_t index, const std::string& title, const std::string& label) = 0;
};

}  // namespace norvane
