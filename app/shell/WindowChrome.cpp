/*
 * Turns calls from the page into window title, toolbar and menu contents, and turns clicks on
 * those back into events for the page. `handle` takes the page's calls; `setChrome` replaces the
 * points and focus state that the toolbar and the menu validation read, and `setMenus` replaces
 * the page's own menus. Clicks run through callbacks that hold the object weakly and end in
 * `emitAction`. The object must already be owned by a shared_ptr when entries are built, and
 * `attach` must come before the calls that are to change the window or menu.
 */
#include "app/shell/WindowChrome.h"

#include <cmath>
#include <limits>

namespace norvane {

namespace {

constexpr const char* ellipsis = "\u2026";

KeyEquivalent commandKey(std::string key, unsigned extra = 0) {
    return KeyEquivalent{std::move(key), KeyEquivalent::command | extra};
}

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

// Carries no callbacks: the entry is described by its standardAction alone, unlike those from
// `pluginEntry`.
MenuItem standardEntry(std::string title, StandardAction action, std::optional<KeyEquivalent> key = std::nullopt) {
    MenuItem item;
    item.title = std::move(title);
    item.key = std::move(key);
    item.standardAction = action;
    return item;
}

MenuItem submenu(std::string title, std::vector<MenuItem> items, MenuItem::Role role = MenuItem::Role::none) {
    MenuItem item;
    item.kind = MenuItem::Kind::submenu;
    item.title = std::move(title);
    item.role = role;
    item.items = std::move(items);
    return item;
}

// The integer part of a JSON number, kept inside the 64-bit range.
std::int64_t integerValue(const Json& number) {
    // Unsigned values also count as integers for the JSON library, so they are excluded here and
    // clamped below; reading 2^63 as signed would give a negative number.
    if (number.is_number_integer() && !number.is_number_unsigned()) return number.get<std::int64_t>();
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    // Dropping the fraction rounds toward zero: 12.9 gives 12 and -12.9 gives -12.
    const double value = std::trunc(number.get<double>());
    // The comparison is negated so that NaN, which fails every comparison, returns here and never
    // reaches the cast, where it would be undefined behaviour.
    if (!(value > static_cast<double>(std::numeric_limits<std::int64_t>::min())))
        return std::numeric_limits<std::int64_t>::min();
    // The largest 64-bit integer becomes 2^63 as a double, one more than fits. The strict
    // comparison therefore lets through only values that the cast can hold.
    if (!(value < static_cast<double>(std::numeric_limits<std::int64_t>::max())))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

// A key that is missing and a value that is not a string are treated alike, so malformed page
// input yields the fallback instead of an exception.
std::string textOr(const Json& object, const char* key, std::string fallback = {}) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// The result points into `object` and is valid only while that document lives unchanged.
const Json* arrayAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

std::string balanceTitle(std::int64_t points) { return std::to_string(points) + " pts"; }

}  // namespace

WindowChrome::WindowChrome(Bridge& bridge) : bridge(bridge) {}

// Each path calls `done` once. A successful "setStartAtLogin" falls through to the reading code,
// so its answer is what the login item reports after the change and not an echo of the request.
void WindowChrome::handle(const std::string& method, const Json& options, Completion done) {
    if (method == "getStartAtLogin" || method == "setStartAtLogin") {
        if (method == "setStartAtLogin") {
            // `find` is called on objects only; anything else gets the end iterator, and the next
            // test rejects it before it is dereferenced.
            const auto enabled = options.is_object() ? options.find("enabled") : options.end();
            if (!options.is_object() || enabled == options.end() || !enabled->is_boolean())
                return done(PluginError{"Missing enabled"});
            if (!loginItem) return done(PluginError{"Starting at login is not available here"});
            if (auto error = loginItem->setUserChoice(enabled->get<bool>())) return done(PluginError{*error});
        }
        const auto choice = loginItem ? loginItem->userChoice() : std::nullopt;
        // A default counts only with a login item and a callback present. With no choice made and
        // a default of true, the answer is enabled true, chosen false, available true.
        const bool byDefault = loginItem && loginOnByDefault && loginOnByDefault();
        return done(Json{{"enabled", choice.value_or(byDefault)}, {"chosen", choice.has_value()},
                         {"available", loginItem != nullptr}});
    }
    if (method == "setChrome") setChrome(options);
    if (method == "setMenus") setMenus(options);
    done();
}

void WindowChrome::downloadFinished(const DownloadOutcome& outcome) {
    Json event{{"name", outcome.name}};
    // An empty path is the sign of failure; the page then gets an error text even if the outcome
    // brought none.
    if (outcome.path.empty()) {
        event["error"] = outcome.error.empty() ? std::string("The file was not saved") : outcome.error;
    } else {
        event["path"] = outcome.path;
        const auto slash = outcome.path.rfind('/');
        // The root keeps its slash: "/a.txt" gives "/", "/home/u/a.txt" gives "/home/u", and a
        // bare "a.txt" gives an empty folder.
        event["folder"] = slash == std::string::npos ? std::string() : outcome.path.substr(0, slash == 0 ? 1 : slash);
    }
    bridge.emit(pluginName, "download", event, false);
}

// The item is not owned and must outlive its use here. Null is allowed and makes the setting
// unavailable.
void WindowChrome::setLoginItem(LoginItem* item, std::function<bool()> onByDefault) {
    loginItem = item;
    loginOnByDefault = std::move(onByDefault);
}

// Keeps the address of `mainMenu`, which must stay valid for later `setChrome` and `setMenus`
// calls. Entries are appended, so a second call would add the built-in menus again.
void WindowChrome::attach(std::function<MainWindow*()> provider, MainMenu& mainMenu) {
    windowProvider = std::move(provider);
    menu = &mainMenu;
    for (auto& entry : mainMenuEntries()) {
        const auto id = menu->insert(std::move(entry), menu->count());
        windowMenuItem = id;  // the last one, "Window": page menus go before it
    }
    // Focus starts out true, so the balance and settings items are not wanted yet; they come with
    // the first `setChrome` that does not report focus.
    refreshToolbar();
}

std::vector<MenuItem> WindowChrome::mainMenuEntries() {
    using enum StandardAction;
    // `this` is used only while the entries are being built. The stored callback copies the
    // identifier and gets the object passed in, so it holds no raw pointer.
    const auto tab = [this](std::string title, std::string key, std::string identifier) {
        return pluginEntry(std::move(title), commandKey(std::move(key)), MenuAction::openTab,
                           [identifier](WindowChrome& self) { self.openTab(identifier); });
    };
    std::vector<MenuItem> entries;
    entries.push_back(submenu("Norvane", [&] {
        std::vector<MenuItem> items;
        items.push_back(standardEntry("About Norvane", about));
        items.push_back(separator());
        items.push_back(pluginEntry("Settings\u2026", commandKey(","), MenuAction::openSettings,
                                    [](WindowChrome& self) { self.openSettings(); }));
        // A Linux desktop has no services menu and no showing or hiding of
        // other applications' windows: those entries are left out.
        items.push_back(separator());
        items.push_back(standardEntry("Hide Norvane", hide, commandKey("h")));
        items.push_back(separator());
        items.push_back(standardEntry("Quit Norvane", quit, commandKey("q")));
        return items;
    }()));
    entries.push_back(submenu("File", [&] {
        std::vector<MenuItem> items;
        items.push_back(pluginEntry("Start Tracking\u2026", commandKey("n"), MenuAction::startTracking,
                                    [](WindowChrome& self) { self.startTracking(); }));
        items.push_back(separator());
        items.push_back(standardEntry("Close Window", closeWindow, commandKey("w")));
        return items;
    }()));
    entries.push_back(submenu("Edit", [&] {
        std::vector<MenuItem> items;
        items.push_back(standardEntry("Undo", undo, commandKey("z")));
        items.push_back(standardEntry("Redo", redo, commandKey("z", KeyEquivalent::shift)));
        items.push_back(separator());
        items.push_back(standardEntry("Cut", cut, commandKey("x")));
        items.push_back(standardEntry("Copy", copy, commandKey("c")));
        items.push_back(standardEntry("Paste", paste, commandKey("v")));
        items.push_back(standardEntry("Select All", selectAll, commandKey("a")));
        return items;
    }()));
    entries.push_back(submenu("View", [&] {
        std::vector<MenuItem> items;
        items.push_back(tab("Today", "1", "today"));
        items.push_back(tab("Journey", "2", "journey"));
        // Title and identifier differ here: the page receives "tab:rewards".
        items.push_back(tab("Norvane", "3", "rewards"));
        items.push_back(tab("Friends", "4", "friends"));
        items.push_back(separator());
        // The desktop's own full-screen key.
        items.push_back(standardEntry("Enter Full Screen", toggleFullScreen, KeyEquivalent{"F11", 0}));
        return items;
    }()));
    entries.push_back(submenu("Window", [&] {
        std::vector<MenuItem> items;
        items.push_back(standardEntry("Minimize", minimize, commandKey("m")));
        // What the Mac calls zooming a window is maximising it here.
        items.push_back(standardEntry("Maximize", zoom));
        return items;
    }(), MenuItem::Role::windows));
    return entries;
}

// The menu may outlive this object, so both callbacks lock a weak pointer. Once the object is
// gone, choosing does nothing and validation answers false. `run` takes the object as an argument
// so that it need not capture it, which would defeat the weak pointer.
MenuItem WindowChrome::pluginEntry(std::string title, std::optional<KeyEquivalent> key, MenuAction action,
                                   std::function<void(WindowChrome&)> run) {
    MenuItem item;
    item.title = std::move(title);
    item.key = std::move(key);
    item.onChoose = [weak = weak_from_this(), run = std::move(run)] {
        if (auto self = weak.lock()) run(*self);
    };
    item.validate = [weak = weak_from_this(), action] {
        auto self = weak.lock();
        return self && self->validateMenuItem(action);
    };
    return item;
}

std::optional<ToolbarItem> WindowChrome::itemForIdentifier(const std::string& identifier) {
    ToolbarItem item;
    item.identifier = identifier;
    if (identifier == balanceItem) {
        item.title = points ? balanceTitle(*points) : std::string();
        item.label = "Balance";
        item.toolTip = "Norvane";
        item.onActivate = [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->openRewards();
        };
        return item;
    }
    if (identifier == settingsItem) {
        item.label = "Settings";
        item.toolTip = "Settings";
        item.symbol = "gearshape";
        item.accessibilityDescription = "Settings";
        item.onActivate = [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->openSettings();
        };
        return item;
    }
    // The spacer needs nothing but its identifier.
    if (identifier == ToolbarItem::flexibleSpace) return item;
    return std::nullopt;
}

void WindowChrome::setChrome(const Json& options) {
    // The call replaces the state instead of merging into it: a missing title becomes empty, a
    // missing balance removes the points, and a missing `focused` means false.
    if (auto* w = window()) w->setTitle(textOr(options, "title"));
    const auto balance = options.find("balance");
    points = balance != options.end() && balance->is_number() ? std::optional(integerValue(*balance)) : std::nullopt;
    const auto focus = options.find("focused");
    isFocused = focus != options.end() && focus->is_boolean() && focus->get<bool>();
    refreshToolbar();
    // Navigation entries follow `focused`; the menu asks them again now.
    if (menu) menu->validateItems();
}

void WindowChrome::refreshToolbar() {
    auto* w = window();
    if (!w) return;
    Toolbar& toolbar = w->toolbar();
    std::vector<std::string> wanted;
    if (!isFocused) {
        if (points) wanted.emplace_back(balanceItem);
        wanted.emplace_back(settingsItem);
    }
    auto current = toolbar.itemIdentifiers();
    // The spacer is put in by the rebuild below and is never in `wanted`; left in, it would make
    // the lists differ on every call and force a rebuild each time.
    std::erase(current, std::string(ToolbarItem::flexibleSpace));
    // Items are replaced only when the set of identifiers changes. A balance going from 10 to 20
    // keeps the same list and only gets a new title further down.
    if (current != wanted) {
        while (!toolbar.itemIdentifiers().empty()) toolbar.removeItem(0);
        toolbar.insertItem(*itemForIdentifier(ToolbarItem::flexibleSpace), 0);
        // Index 0 is the spacer, so the real items start after it.
        size_t index = 1;
        for (const auto& identifier : wanted) {
            if (auto item = itemForIdentifier(identifier)) toolbar.insertItem(std::move(*item), index++);
        }
    }
    // Read again because a rebuild changes the positions.
    const auto identifiers = toolbar.itemIdentifiers();
    for (size_t i = 0; i < identifiers.size(); ++i) {
        if (identifiers[i] != balanceItem) continue;
        if (points) toolbar.setItemTitle(i, balanceTitle(*points), "Balance");
        break;
    }
}

void WindowChrome::setMenus(const Json& options) {
    if (!menu) return;
    // The old page menus go first, since removing them shifts the position of "Window" that is
    // looked up next. They are also gone when the new options hold no menus array.
    for (const auto id : pageMenuItems) menu->remove(id);
    pageMenuItems.clear();
    size_t index = windowMenuItem ? menu->indexOf(*windowMenuItem).value_or(menu->count()) : menu->count();
    const Json* menus = arrayAt(options, "menus");
    if (!menus) return;
    for (const auto& description : *menus) {
        auto top = pageMenu(description);
        if (!top) continue;
        // Help goes to the very end and does not advance `index`. With just the five built-in
        // menus, "Window" is at 4; page menus A, Help, B are inserted at 4, 6 and 5, giving A, B,
        // Window, Help after View.
        const bool help = top->title == "Help";
        if (help) {
            pageMenuItems.push_back(menu->insert(std::move(*top), menu->count()));
        } else {
            pageMenuItems.push_back(menu->insert(std::move(*top), index++));
        }
    }
}

std::optional<MenuItem> WindowChrome::pageMenu(const Json& description) {
    if (!description.is_object()) return std::nullopt;
    const auto title = description.find("title");
    if (title == description.end() || !title->is_string()) return std::nullopt;
    MenuItem top = submenu(title->get<std::string>(), {});
    if (top.title == "Help") top.role = MenuItem::Role::help;

    // One level per open submenu; a level's `into` lives in its parent's items,
    // which do not change while the level is open.
    struct Level {
        // Points into the page's JSON, which stays untouched during the walk.
        const Json* items;
        size_t next;
        MenuItem* into;
    };
    std::vector<Level> open;
    if (const Json* items = arrayAt(description, "items")) open.push_back({items, 0, &top});
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.items->size()) {
            open.pop_back();
            continue;
        }
        // `next` advances before a submenu is opened, so the level resumes behind it. Opening one
        // may reallocate `open` and invalidate `level`, which is why that push is the last step of
        // the round.
        const Json& entry = (*level.items)[level.next++];
        MenuItem* into = level.into;
        // An entry that is not an object describes nothing; the others still count.
        if (!entry.is_object()) continue;
        into->items.push_back(pageEntry(entry));
        MenuItem& added = into->items.back();
        if (added.kind != MenuItem::Kind::submenu) continue;
        // A submenu without an items array stays in the menu, empty.
        if (const Json* items = arrayAt(entry, "items")) open.push_back({items, 0, &added});
    }
    return top;
}

// Any other kind, or none, makes an ordinary entry. A submenu is returned empty; `pageMenu` fills
// it.
MenuItem WindowChrome::pageEntry(const Json& entry) {
    const std::string kind = textOr(entry, "kind");
    if (kind == "separator") return separator();
    if (kind == "submenu") return submenu(textOr(entry, "title"), {});
    MenuItem item;
    item.title = textOr(entry, "title");
    const auto action = entry.find("action");
    std::optional<std::string> text;
    // Without a text action the entry still appears, but choosing it emits nothing.
    if (action != entry.end() && action->is_string()) text = action->get<std::string>();
    item.onChoose = [weak = weak_from_this(), title = item.title, text = std::move(text)] {
        if (auto self = weak.lock()) self->runPageItem(title, text);
    };
    item.validate = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->validateMenuItem(MenuAction::runPageItem);
    };
    const auto checked = entry.find("checked");
    item.checked = checked != entry.end() && checked->is_boolean() && checked->get<bool>();
    // Honoured: a page that says an entry is unavailable gets a disabled entry.
    const auto enabled = entry.find("enabled");
    // Only a literal false disables the entry; a missing value, 0 or "false" as text leaves it
    // enabled.
    item.enabled = !(enabled != entry.end() && enabled->is_boolean() && !enabled->get<bool>());
    return item;
}

void WindowChrome::openSettings() {
    bringWindowForward();
    emitAction("settings");
}

// Unlike the settings and tracking commands, this leaves the window as it is; the toolbar's
// balance item runs it.
void WindowChrome::openRewards() { emitAction("rewards"); }

void WindowChrome::startTracking() {
    bringWindowForward();
    emitAction("start");
}

// The page tells tabs from other actions by the prefix: "today" is sent as "tab:today".
void WindowChrome::openTab(const std::optional<std::string>& tab) {
    if (!tab) return;
    bringWindowForward();
    emitAction("tab:" + *tab);
}

void WindowChrome::runPageItem(const std::string& title, const std::optional<std::string>& action) {
    if (!action) return;
    // Only the single character U+2026 counts, anywhere in the title. "Export…" brings the window
    // forward before the event goes out; "Export..." with three dots does not.
    if (title.find(ellipsis) != std::string::npos) bringWindowForward();
    emitAction(*action);
}

// Page entries stay available during focus, the built-in ones do not. The commands themselves do
// not ask this, so a direct call emits even then.
bool WindowChrome::validateMenuItem(MenuAction action) const {
    return action == MenuAction::runPageItem || !isFocused;
}

void WindowChrome::bringWindowForward() {
    if (auto* w = window()) w->present();
}

void WindowChrome::emitAction(const std::string& action) {
    bridge.emit(pluginName, "action", Json{{"action", action}}, false);
}

// Asked anew at each use and not stored, because the window can go away. Null before `attach` as
// well, so callers must check.
MainWindow* WindowChrome::window() const { return windowProvider ? windowProvider() : nullptr; }

}  // namespace norvane
