#pragma once
// The application's main menu as a GTK menu bar: a GMenu model set as the
// GtkApplication's menubar (shown at the top of its windows, or by the desktop
// shell where it shows application menus), one GAction per entry whose enabled
// state follows validation, and the keyboard accelerators with Ctrl in place
// of the Mac's command key.
//
// Entries that go to the focused widget (Undo, Copy, ...) run there: a WebKit
// view gets the matching editing command, a text field its clipboard calls.
// Menus that hold no keyboard shortcut (the page's menus) are filled when
// they are first opened: GTK builds a widget per entry, so a page menu of
// thousands of entries would otherwise cost seconds on every "setMenus".
//
// Mac-only entries: "Services" shows the empty menu's "No Services Apply";
// "Hide Others" and "Show All" stay in place but disabled (no desktop-neutral
// meaning on Linux); "Hide" minimises the application's windows; "Zoom"
// maximises or restores; "Enter Full Screen" also answers F11.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/MainMenu.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

class GtkMainMenu final : public MainMenu {
public:
    // Becomes `application`'s menubar until destroyed.
    explicit GtkMainMenu(GtkApplication* application);
    ~GtkMainMenu() override;
    GtkMainMenu(const GtkMainMenu&) = delete;
    GtkMainMenu& operator=(const GtkMainMenu&) = delete;

    [[nodiscard]] size_t count() const override { return tops.size(); }
    ItemId insert(MenuItem item, size_t index) override;
    void remove(ItemId item) override;
    [[nodiscard]] std::optional<size_t> indexOf(ItemId item) const override;
    void validateItems() override;

    [[nodiscard]] GMenuModel* model() const { return G_MENU_MODEL(root.get()); }
    [[nodiscard]] size_t actionCount() const { return entries.size(); }

    // The GTK accelerator for a key equivalent ("<Primary>comma"), or empty
    // when the key has no GTK name.
    [[nodiscard]] static std::string accelerator(const KeyEquivalent& key);
    // A title shown as written: GTK menus would take "_" as a mnemonic mark.
    [[nodiscard]] static std::string literalLabel(const std::string& title);

    // How many entries and submenus have been put into menus so far (for
    // tests: filling on first opening shows here).
    [[nodiscard]] size_t builtItemCount() const { return builtItems; }

private:
    struct Entry;
    struct Top {
        ItemId id;
        std::unique_ptr<MenuItem> source;  // what the menus are filled from
        std::vector<std::string> actions;  // the entries' action names
    };

    void addStandardActions();
    // The detailed action name for one entry, registering its action.
    std::string actionFor(const MenuItem& item, Top& top);
    // The name of a boolean action that fills `menu` from `source` once GTK
    // shows the menu (its "submenu-action").
    std::string lazyFillAction(const MenuItem& source, GMenu* menu, Top& top);
    // Puts the entries of `source` into `menu`. With `lazy`, submenus are left
    // empty until they are opened; otherwise every level is filled now.
    void fill(const MenuItem& source, GMenu* menu, Top& top, bool lazy);
    void fillOnOpen(Entry& entry);
    // Whether anything in `item` has a keyboard shortcut or a desktop role.
    [[nodiscard]] static bool holdsShortcuts(const MenuItem& item);
    void updateEnabled(Entry& entry);

    GtkApplication* application;
    GObjectPtr<GMenu> root;
    std::vector<Top> tops;
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
    std::vector<std::string> standardActions;
    ItemId lastId = 0;
    std::uint64_t lastAction = 0;
    size_t builtItems = 0;
};

}  // namespace norvane
