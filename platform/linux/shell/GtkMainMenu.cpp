/*
 * Builds the menu bar as a GMenu model and backs its entries with GActions on the application. An
 * inserted item tree is kept in a Top, and its submenu is either filled at once or given a boolean
 * action that fills it when GTK first opens it. Filling asks for an action name per entry and
 * records the new names in the Top, which is how removal later finds the actions, handlers and
 * accelerators to take down. The standard actions are registered once by the constructor, shared
 * by the menus, and act on whichever window is active when they run.
 */
#include "platform/linux/shell/GtkMainMenu.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

namespace norvane {

namespace {

// No action of this name exists, so GTK shows entries that use it disabled.
constexpr const char* unavailableAction = "app.norvane-unavailable";

// Null means the action has no counterpart here; actionFor then gives the entry the unavailable
// name, so it shows disabled. The names double as the GAction names that the constructor
// registers.
const char* standardActionName(StandardAction action) {
    switch (action) {
        case StandardAction::about: return "about";
        case StandardAction::hide: return "hide";
        case StandardAction::quit: return "quit";
        case StandardAction::closeWindow: return "close-window";
        case StandardAction::minimize: return "minimize";
        case StandardAction::zoom: return "zoom";
        case StandardAction::toggleFullScreen: return "toggle-fullscreen";
        case StandardAction::undo: return "undo";
        case StandardAction::redo: return "redo";
        case StandardAction::cut: return "cut";
        case StandardAction::copy: return "copy";
        case StandardAction::paste: return "paste";
        case StandardAction::selectAll: return "select-all";
        case StandardAction::hideOthers:
        case StandardAction::showAll:
        case StandardAction::none: return nullptr;
    }
    return nullptr;
}

// Null while the application has no window, so callers check before use.
GtkWindow* activeWindow(GtkApplication* application) { return gtk_application_get_active_window(application); }

// What has the keyboard focus in the active window: a WebKit view, a text
// field, or something that edits nothing.
void runEditing(GtkApplication* application, StandardAction action) {
    GtkWindow* window = activeWindow(application);
    GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
    // With no window or nothing focused there is no target, and the command is dropped silently.
    if (!focus) return;
    // Text fields are tested first because they have direct clipboard calls; whatever is not
    // editable falls through to the web view search below.
    if (GTK_IS_EDITABLE(focus)) {
        GtkEditable* editable = GTK_EDITABLE(focus);
        switch (action) {
            case StandardAction::cut: return gtk_editable_cut_clipboard(editable);
            case StandardAction::copy: return gtk_editable_copy_clipboard(editable);
            case StandardAction::paste: return gtk_editable_paste_clipboard(editable);
            // An end of -1 means up to the end of the text.
            case StandardAction::selectAll: return gtk_editable_select_region(editable, 0, -1);
            default: return;  // GTK 3 text fields keep no undo history
        }
    }
    // The focus may sit on a widget inside the web view, so the search climbs to the nearest
    // enclosing one.
    GtkWidget* view = WEBKIT_IS_WEB_VIEW(focus) ? focus : gtk_widget_get_ancestor(focus, WEBKIT_TYPE_WEB_VIEW);
    if (!view) return;
    const char* command = nullptr;
    switch (action) {
        case StandardAction::undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
        case StandardAction::redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
        case StandardAction::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
        case StandardAction::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
        case StandardAction::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
        case StandardAction::selectAll: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
        // Leaves before the call below, so WebKit is not handed a null command.
        default: return;
    }
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
}

// The window may be null here: hide, quit and the about dialog work without one, and the other
// cases test it first.
void runStandard(GtkApplication* application, StandardAction action) {
    GtkWindow* window = activeWindow(application);
    switch (action) {
        case StandardAction::about:
            // The icon comes from the theme: installed with the package, or
            // the bundle's own icons folder (added to the theme's search path
            // at start-up), so the build tree shows it too.
            gtk_show_about_dialog(window, "program-name", "Norvane", "version", NORVANE_VERSION, "logo-icon-name",
                                  "com.wrenfield.app", "comments", "Habits and focus", nullptr);
            return;
        case StandardAction::hide:
            // Goes through the application's whole window list, not just the active window.
            for (GList* it = gtk_application_get_windows(application); it; it = it->next)
                gtk_window_iconify(GTK_WINDOW(it->data));
            return;
        case StandardAction::quit: return g_application_quit(G_APPLICATION(application));
        case StandardAction::closeWindow:
            // Closing this way sends "delete-event", so the window's own handler decides;
            // GtkMainWindow answers it by hiding.
            if (window) gtk_window_close(window);
            return;
        case StandardAction::minimize:
            if (window) gtk_window_iconify(window);
            return;
        case StandardAction::zoom:
            if (!window) return;
            return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
        case StandardAction::toggleFullScreen: {
            // The state is read from the GDK window, which does not exist until the widget is
            // realized; before that the toggle does nothing.
            GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
            if (!surface) return;
            const bool full = gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN;
            return full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
        }
        // The editing actions land here; what runEditing has no command for ends in its own
        // default branch.
        default: return runEditing(application, action);
    }
}

// Replaces the action's accelerators as a whole. Empty strings are skipped, so both {} and {""}
// end up as a list holding just the terminator, which clears the shortcuts. accelerator() relies
// on this when a key has no GTK name.
void setAccelerators(GtkApplication* application, const std::string& action, const std::vector<std::string>& accels) {
    // Borrows the characters of `accels`, which must stay unchanged until the call below returns.
    std::vector<const char*> list;
    for (const auto& accel : accels)
        if (!accel.empty()) list.push_back(accel.c_str());
    // GTK reads the list up to a null pointer, so this is needed even when there is nothing else
    // in it.
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(application, action.c_str(), list.data());
}

}  // namespace

// The action behind one entry, or behind a submenu that is filled on opening.
struct GtkMainMenu::Entry {
    // Lets the captureless "change-state" handler get back to the menu.
    GtkMainMenu* owner = nullptr;
    GObjectPtr<GSimpleAction> action;
    std::function<void()> onChoose;
    // When empty, `enabled` alone decides.
    std::function<bool()> validate;
    bool enabled = true;
    // Holds the "activate" handler of an entry or the "change-state" handler of a submenu; 0 means
    // none is connected.
    gulong activateHandler = 0;
    // Filled on opening: what goes in, where, and for which top-level entry.
    const MenuItem* fillFrom = nullptr;
    // Holds its own reference, so the menu stays alive until this entry is erased.
    GObjectPtr<GMenu> fillInto;
    // An id and not a pointer, because the elements of `tops` move when menus are inserted or
    // removed.
    ItemId top = 0;
};

// The standard actions are in place before the menu bar is handed over, so entries inserted later
// can name them straight away.
GtkMainMenu::GtkMainMenu(GtkApplication* application) : application(application), root(adoptRef(g_menu_new())) {
    addStandardActions();
    gtk_application_set_menubar(application, model());
}

// Takes the menu bar off the application first, so GTK no longer shows the model while it is
// emptied. The loop ends because the front id is always found and its removal shortens `tops`.
GtkMainMenu::~GtkMainMenu() {
    gtk_application_set_menubar(application, nullptr);
    while (!tops.empty()) remove(tops.front().id);
    for (const auto& name : standardActions) {
        setAccelerators(application, "app." + name, {});
        g_action_map_remove_action(G_ACTION_MAP(application), name.c_str());
    }
}

// Lists just the actions that standardActionName gives a name, since a null name could not be
// registered.
void GtkMainMenu::addStandardActions() {
    for (auto action : {StandardAction::about, StandardAction::hide, StandardAction::quit, StandardAction::closeWindow,
                        StandardAction::minimize, StandardAction::zoom, StandardAction::toggleFullScreen,
                        StandardAction::undo, StandardAction::redo, StandardAction::cut, StandardAction::copy,
                        StandardAction::paste, StandardAction::selectAll}) {
        const char* name = standardActionName(action);
        auto simple = adoptRef(g_simple_action_new(name, nullptr));
        // The action's number rides in the handler's data pointer.
        using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);
        // A handler used as a plain function pointer cannot capture, so the application travels as
        // object data on the action and the enum value as the data pointer.
        const Activate onActivate = [](GSimpleAction* simple, GVariant*, gpointer data) {
            auto* app = static_cast<GtkApplication*>(g_object_get_data(G_OBJECT(simple), "norvane-application"));
            runStandard(app, static_cast<StandardAction>(GPOINTER_TO_INT(data)));
        };
        g_object_set_data(G_OBJECT(simple.get()), "norvane-application", application);
        g_signal_connect(simple.get(), "activate", G_CALLBACK(onActivate), GINT_TO_POINTER(static_cast<int>(action)));
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(simple.get()));
        // Kept so the destructor can unregister the same names.
        standardActions.emplace_back(name);
    }
}

// An index past the end is clamped: with three menus, 10 becomes 3 and the new menu goes last. Ids
// count up from 1 and are not reused after a removal.
MainMenu::ItemId GtkMainMenu::insert(MenuItem item, size_t index) {
    index = std::min(index, tops.size());
    // The item tree lives on the heap, so its address survives the move of `top` into the vector
    // and later shifts there. Submenus waiting to be filled keep raw pointers into it.
    Top top{++lastId, std::make_unique<MenuItem>(std::move(item)), {}};
    const MenuItem& source = *top.source;
    auto submenu = adoptRef(g_menu_new());
    auto entry = adoptRef(g_menu_item_new_submenu(literalLabel(source.title).c_str(), G_MENU_MODEL(submenu.get())));
    // Shortcuts work only once their entries exist, so menus with any are
    // filled now; the others wait until they are opened.
    if (holdsShortcuts(source)) {
        // Runs while `top` is still a local; the action names it collects move into `tops` with
        // it.
        fill(source, submenu.get(), top, false);
    } else {
        // GTK asks for this action's state to become true when the submenu is shown and false when
        // it is hidden.
        g_menu_item_set_attribute(entry.get(), "submenu-action", "s",
                                  lazyFillAction(source, submenu.get(), top).c_str());
    }
    // The model and `tops` change together at the same index, so position i means the same menu in
    // both; remove() depends on that.
    g_menu_insert_item(root.get(), static_cast<gint>(index), entry.get());
    tops.insert(tops.begin() + static_cast<std::ptrdiff_t>(index), std::move(top));
    return lastId;
}

// An unknown id is ignored. The menu leaves the model first, so GTK stops showing it before its
// actions disappear.
void GtkMainMenu::remove(ItemId id) {
    const auto index = indexOf(id);
    if (!index) return;
    g_menu_remove(root.get(), static_cast<gint>(*index));
    // Covers entries and submenu actions alike, including those added when a submenu was opened.
    for (const auto& name : tops[*index].actions) {
        const auto it = entries.find(name);
        if (it == entries.end()) continue;
        // The handler's data is a raw pointer to the Entry, and the action may be referenced
        // elsewhere and outlive it, so the handler goes before the Entry does.
        if (it->second->activateHandler)
            g_signal_handler_disconnect(it->second->action.get(), it->second->activateHandler);
        // Accelerators belong to the application by action name and would stay registered after
        // the action is gone.
        setAccelerators(application, "app." + name, {});
        g_action_map_remove_action(G_ACTION_MAP(application), name.c_str());
        entries.erase(it);
    }
    // Last, because the loop reads this element's names and unfilled entries point into its item
    // tree.
    tops.erase(tops.begin() + static_cast<std::ptrdiff_t>(*index));
}

std::optional<size_t> GtkMainMenu::indexOf(ItemId id) const {
    for (size_t i = 0; i < tops.size(); ++i)
        if (tops[i].id == id) return i;
    return std::nullopt;
}

// Submenus still waiting to be opened are skipped. Once filled they pass through here with no
// validator and stay enabled. A validator must not insert or remove menus, as that would change
// the map during the loop.
void GtkMainMenu::validateItems() {
    for (auto& [name, entry] : entries)
        if (!entry->fillFrom) updateEnabled(*entry);
}

// An entry that is switched off stays off, and its validator is not asked.
void GtkMainMenu::updateEnabled(Entry& entry) {
    const bool enabled = entry.enabled && (!entry.validate || entry.validate());
    if (g_action_get_enabled(G_ACTION(entry.action.get())) != enabled)
        g_simple_action_set_enabled(entry.action.get(), enabled);
}

// Gives one of three results: the shared name of a standard action, the unavailable name, or the
// name of a new action made for this entry alone. Just the last kind is recorded in `top` and
// undone by remove().
std::string GtkMainMenu::actionFor(const MenuItem& item, Top& top) {
    if (item.standardAction != StandardAction::none) {
        const char* name = standardActionName(item.standardAction);
        const std::string detailed = name ? std::string("app.") + name : unavailableAction;
        if (name && item.key) {
            // Accelerators belong to the shared action, so when two entries use the same standard
            // action with different keys, the one filled later wins.
            setAccelerators(application, detailed, {accelerator(*item.key)});
        }
        return detailed;
    }
    // Without a callback there is nothing to run, so the entry shows disabled and registers
    // nothing.
    if (!item.onChoose) return unavailableAction;

    // The counter is shared with the submenu actions and does not go back, so a name is not
    // reused: after "norvane-entry-1" may come "norvane-submenu-2".
    const std::string name = "norvane-entry-" + std::to_string(++lastAction);
    auto entry = std::make_unique<Entry>();
    entry->owner = this;
    // A boolean state of true makes GTK draw a check mark. Because an "activate" handler is
    // connected, GLib does not toggle the state by itself; the mark changes when the menu is
    // replaced.
    entry->action = item.checked ? adoptRef(g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(TRUE)))
                                 : adoptRef(g_simple_action_new(name.c_str(), nullptr));
    entry->onChoose = item.onChoose;
    entry->validate = item.validate;
    entry->enabled = item.enabled;
    using Activate = void (*)(GSimpleAction*, GVariant*, gpointer);
    const Activate onActivate = [](GSimpleAction*, GVariant*, gpointer data) {
        // Copied first: choosing may replace the menus and with them this entry.
        auto run = static_cast<Entry*>(data)->onChoose;
        if (run) run();
    };
    // The Entry is on the heap, so this pointer remains right after the unique_ptr moves into the
    // map.
    entry->activateHandler = g_signal_connect(entry->action.get(), "activate", G_CALLBACK(onActivate), entry.get());
    // Settled before the action is published, so the entry does not first appear enabled and then
    // change.
    updateEnabled(*entry);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(entry->action.get()));
    if (item.key) setAccelerators(application, "app." + name, {accelerator(*item.key)});
    top.actions.push_back(name);
    entries.emplace(name, std::move(entry));
    return "app." + name;
}

// Registers the action that stands for a submenu's open or closed state. `source` must keep its
// address until the first opening, which holds because it lies inside the item tree owned by the
// Top.
std::string GtkMainMenu::lazyFillAction(const MenuItem& source, GMenu* menu, Top& top) {
    const std::string name = "norvane-submenu-" + std::to_string(++lastAction);
    auto entry = std::make_unique<Entry>();
    entry->owner = this;
    entry->action = adoptRef(g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(FALSE)));
    entry->fillFrom = &source;
    // Takes an extra reference, which the pointer then owns; the caller's own reference is
    // untouched.
    entry->fillInto = adoptRef(G_MENU(g_object_ref(menu)));
    entry->top = top.id;
    using ChangeState = void (*)(GSimpleAction*, GVariant*, gpointer);
    const ChangeState onChangeState = [](GSimpleAction* action, GVariant* shown, gpointer data) {
        // A connected "change-state" handler replaces GLib's default one, so the state has to be
        // stored here or it would stay false.
        g_simple_action_set_state(action, shown);
        // Closing arrives here as false and needs nothing beyond the stored state.
        if (g_variant_get_boolean(shown)) {
            auto* entry = static_cast<Entry*>(data);
            entry->owner->fillOnOpen(*entry);
        }
    };
    entry->activateHandler =
        g_signal_connect(entry->action.get(), "change-state", G_CALLBACK(onChangeState), entry.get());
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(entry->action.get()));
    top.actions.push_back(name);
    entries.emplace(name, std::move(entry));
    return "app." + name;
}

// Does its work on the first opening alone. The Entry stays valid while filling adds others to the
// map, since the map holds pointers to heap objects.
void GtkMainMenu::fillOnOpen(Entry& entry) {
    if (!entry.fillFrom) return;
    // Cleared before filling, so a repeated or nested call returns at the check above.
    const MenuItem* source = std::exchange(entry.fillFrom, nullptr);
    const auto index = indexOf(entry.top);
    if (!index) return;
    // Filling lazily again means nested submenus get actions of their own and wait for their own
    // opening.
    fill(*source, entry.fillInto.get(), tops[*index], true);
}

// Searches the item and everything below it with an explicit stack, so depth is no concern.
// Visiting order does not matter, as the first match settles the answer. One key deep in a nested
// submenu is enough to have the whole top-level menu filled at once.
bool GtkMainMenu::holdsShortcuts(const MenuItem& item) {
    std::vector<const MenuItem*> todo{&item};
    while (!todo.empty()) {
        const MenuItem* next = todo.back();
        todo.pop_back();
        if (next->key || next->role == MenuItem::Role::services || next->role == MenuItem::Role::windows) return true;
        for (const auto& child : next->items) todo.push_back(&child);
    }
    return false;
}

void GtkMainMenu::fill(const MenuItem& source, GMenu* menu, Top& top, bool lazy) {
    // One level per open submenu, so menus of any depth cannot exhaust the
    // stack. Separators start a new section of the level's menu. A level's
    // sections join its menu only once they are complete: GTK may already show
    // the menu, and rebuilds its widgets on every change it sees.
    struct Level {
        const MenuItem* source;
        // Index of the child to handle next; a level that was interrupted by a submenu resumes
        // from it.
        size_t next;
        GMenu* menu;
        // New entries go into the last one, so the items A, separator, B give two sections holding
        // A and B.
        std::vector<GObjectPtr<GMenu>> sections;
    };
    const auto openLevel = [](const MenuItem* source, GMenu* menu) {
        Level level{source, 0, menu, {}};
        // Starting with one section means there is a last one to append to, even for an empty
        // menu.
        level.sections.push_back(adoptRef(g_menu_new()));
        return level;
    };
    std::vector<Level> open;
    open.push_back(openLevel(&source, menu));
    while (!open.empty()) {
        Level& level = open.back();
        GMenu* section = level.sections.back().get();
        if (level.next == level.source->items.size()) {
            // An empty services menu gets one disabled line in place of an empty popup.
            if (level.source->role == MenuItem::Role::services && level.source->items.empty())
                g_menu_append(section, "No Services Apply", unavailableAction);
            for (const auto& done : level.sections) g_menu_append_section(level.menu, nullptr, G_MENU_MODEL(done.get()));
            open.pop_back();
            continue;
        }
        // The index advances before the child is handled, because opening a submenu level may move
        // `level` elsewhere in memory.
        const MenuItem& child = level.source->items[level.next++];
        ++builtItems;
        switch (child.kind) {
            case MenuItem::Kind::separator:
                level.sections.push_back(adoptRef(g_menu_new()));
                break;
            case MenuItem::Kind::submenu: {
                auto submenu = adoptRef(g_menu_new());
                auto entry = adoptRef(
                    g_menu_item_new_submenu(literalLabel(child.title).c_str(), G_MENU_MODEL(submenu.get())));
                if (lazy) {
                    g_menu_item_set_attribute(entry.get(), "submenu-action", "s",
                                              lazyFillAction(child, submenu.get(), top).c_str());
                }
                g_menu_append_item(section, entry.get());
                // The entry holds the submenu; `level` is not used past this point.
                if (!lazy) open.push_back(openLevel(&child, submenu.get()));
                break;
            }
            case MenuItem::Kind::entry: {
                const auto action = actionFor(child, top);
                g_menu_append(section, literalLabel(child.title).c_str(), action.c_str());
                break;
            }
        }
    }
}

// A one-byte key is taken as a character and turned into its GDK name: "," with command becomes
// "<Primary>comma". Anything longer, such as "F11", is passed on as a key name already.
std::string GtkMainMenu::accelerator(const KeyEquivalent& key) {
    std::string name;
    if (key.key.size() == 1) {
        const guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(key.key[0]));
        // Lower case, so "S" with command gives "<Primary>s"; Shift comes from the modifiers
        // alone.
        const char* keyName = gdk_keyval_name(gdk_keyval_to_lower(keyval));
        if (!keyName) return {};
        name = keyName;
    } else {
        name = key.key;
    }
    std::string accel;
    if (key.modifiers & KeyEquivalent::command) accel += "<Primary>";
    if (key.modifiers & KeyEquivalent::shift) accel += "<Shift>";
    if (key.modifiers & KeyEquivalent::option) accel += "<Alt>";
    // Ctrl already stands for command; the Mac's control key becomes Super.
    if (key.modifiers & KeyEquivalent::control) accel += "<Super>";
    accel += name;
    guint parsedKey = 0;
    GdkModifierType parsedMods{};
    gtk_accelerator_parse(accel.c_str(), &parsedKey, &parsedMods);
    // Parsing serves as the check: GTK reports key 0 for a name it does not know, and the empty
    // result means no shortcut is set.
    return parsedKey ? accel : std::string();
}

// Doubles each underscore, so "save_as" becomes "save__as" and is drawn as "save_as". Going byte
// by byte suits UTF-8, where no multi-byte character contains an underscore byte.
std::string GtkMainMenu::literalLabel(const std::string& title) {
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

}  // namespace norvane
