/*
 * Drives the window's chrome from both sides: the page's calls go in through handle, and the
 * resulting menu, toolbar, title and page events are read back from fakes. The fixture attaches
 * one WindowChrome to a menu and to a function that yields the window or null, so tests can take
 * the window away midway. Choosing a menu or toolbar entry runs its callback, which sends an
 * action event through the bridge into the recording web view. Focus starts out on, so tests of
 * navigation first send setChrome with focused false. A derived fixture adds a login item and a
 * reminder flag for the start at login setting.
 */
#include "app/shell/WindowChrome.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeLoginItem.h"
#include "tests/fakes/FakeMainMenu.h"
#include "tests/fakes/PageEvents.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

MainWindow::Spec titled(std::string title) {
    MainWindow::Spec spec;
    spec.title = std::move(title);
    return spec;
}

class WindowChromeTest : public ::testing::Test {
protected:
    WindowChromeTest() {
        bridge.setWebView(view);
        // The window is looked up through a function instead of being handed over once, so
        // clearing windowAlive later makes it vanish for the chrome that is already attached.
        chrome->attach([this]() -> MainWindow* { return windowAlive ? &window : nullptr; }, menu);
    }

    // For methods that answer with JSON null before handle returns. An error answer makes std::get
    // throw, so it fails the test as well; use ask in the derived fixture where an error is
    // expected.
    void call(const std::string& method, const Json& options) {
        bool answered = false;
        chrome->handle(method, options, Completion([&](Completion::Answer answer) {
                           answered = true;
                           EXPECT_EQ(std::get<Json>(answer), nullptr) << method;
                       }));
        EXPECT_TRUE(answered) << method;
    }

    // Reads each event recorded since the view's scripts were last cleared, so an expected list
    // holds the test's whole history and not just the latest action.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& event : pageEvents(*view)) {
            EXPECT_EQ(event.pluginId, "Window");
            EXPECT_EQ(event.eventName, "action");
            out.push_back(event.data.value("action", "?"));
        }
        return out;
    }

    MenuItem& entry(const std::vector<std::string>& path) {
        MenuItem* found = menu.find(path);
        // Throwing ends the test with the missing title instead of going on with a null pointer.
        if (!found) throw std::runtime_error("no menu entry " + path.back());
        return *found;
    }

    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    Bridge bridge{loop, log};
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    FakeMainWindow window{titled("Norvane")};
    bool windowAlive = true;
    FakeMainMenu menu;
    // Declared last and therefore destroyed first, while the bridge, menu and window it was given
    // still exist.
    std::shared_ptr<WindowChrome> chrome = std::make_shared<WindowChrome>(bridge);
};

TEST_F(WindowChromeTest, MainMenuHasTheEntriesKeysAndActionsOfAMacApplication) {
    EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Window"}));
    using enum StandardAction;
    const auto cmd = KeyEquivalent::command;
    const struct {
        std::vector<std::string> path;
        std::optional<KeyEquivalent> key;
        StandardAction standard;
    } cases[] = {
        {{"Norvane", "About Norvane"}, std::nullopt, about},
        {{"Norvane", "Settings\u2026"}, KeyEquivalent{",", cmd}, none},
        {{"Norvane", "Hide Norvane"}, KeyEquivalent{"h", cmd}, hide},
        {{"Norvane", "Quit Norvane"}, KeyEquivalent{"q", cmd}, quit},
        {{"File", "Start Tracking\u2026"}, KeyEquivalent{"n", cmd}, none},
        {{"File", "Close Window"}, KeyEquivalent{"w", cmd}, closeWindow},
        {{"Edit", "Undo"}, KeyEquivalent{"z", cmd}, undo},
        {{"Edit", "Redo"}, KeyEquivalent{"z", cmd | KeyEquivalent::shift}, redo},
        {{"Edit", "Cut"}, KeyEquivalent{"x", cmd}, cut},
        {{"Edit", "Copy"}, KeyEquivalent{"c", cmd}, copy},
        {{"Edit", "Paste"}, KeyEquivalent{"v", cmd}, paste},
        {{"Edit", "Select All"}, KeyEquivalent{"a", cmd}, selectAll},
        {{"View", "Today"}, KeyEquivalent{"1", cmd}, none},
        {{"View", "Journey"}, KeyEquivalent{"2", cmd}, none},
        {{"View", "Norvane"}, KeyEquivalent{"3", cmd}, none},
        {{"View", "Friends"}, KeyEquivalent{"4", cmd}, none},
        {{"View", "Enter Full Screen"}, KeyEquivalent{"F11", 0}, toggleFullScreen},
        {{"Window", "Minimize"}, KeyEquivalent{"m", cmd}, minimize},
        {{"Window", "Maximize"}, std::nullopt, zoom},
    };
    // A row with the standard action none is an entry the plugin handles itself; the others carry
    // a standard action. Undo and Redo share the key "z" and differ only in the shift bit.
    for (const auto& c : cases) {
        const auto& item = entry(c.path);
        EXPECT_EQ(item.key, c.key) << c.path.back();
        EXPECT_EQ(item.standardAction, c.standard) << c.path.back();
    }
    // What has no meaning on a Linux desktop is left out.
    std::vector<std::string> application;
    // Separators are written as "-" so that their places are compared along with the titles.
    for (const auto& item : entry({"Norvane"}).items)
        application.push_back(item.kind == MenuItem::Kind::separator ? "-" : item.title);
    EXPECT_EQ(application, (std::vector<std::string>{"About Norvane", "-", "Settings\u2026", "-", "Hide Norvane", "-",
                                                     "Quit Norvane"}));
    // Inside this loop window is a menu entry that hides the fixture's window. The zoom action
    // does exist, but under the title Maximize.
    for (const auto& window : entry({"Window"}).items) EXPECT_NE(window.title, "Zoom");

    // The plugin's own entries send their actions to the page.
    call("setChrome", {{"focused", false}});
    for (const auto& path : std::vector<std::vector<std::string>>{{"Norvane", "Settings\u2026"},
                                                                   {"File", "Start Tracking\u2026"},
                                                                   {"View", "Today"},
                                                                   {"View", "Journey"},
                                                                   {"View", "Norvane"},
                                                                   {"View", "Friends"}})
        entry(path).onChoose();
    // Titles and actions are separate: the View entry called Norvane sends "tab:rewards".
    EXPECT_EQ(actions(), (std::vector<std::string>{"settings", "start", "tab:today", "tab:journey", "tab:rewards",
                                                   "tab:friends"}));
    EXPECT_EQ(window.presentCount, 6) << "each of them brings the window forward";
}

TEST_F(WindowChromeTest, NavigationIsDisabledWhileFocusedAndPageEntriesNeverAre) {
    const Json log = {{"title", "Log"}, {"action", "log"}};
    // The arrays are spelled out because nested braces whose elements are pairs starting with a
    // string would be turned into an object.
    call("setMenus", {{"menus", Json::array({{{"title", "Habits"}, {"items", Json::array({log})}}})}});
    auto& settings = entry({"Norvane", "Settings\u2026"});
    auto& today = entry({"View", "Today"});
    auto& logEntry = entry({"Habits", "Log"});
    // The references taken above are asked again after each setChrome, so entries have to follow
    // the focus without the test looking them up anew.
    EXPECT_FALSE(menu.isEnabled(settings)) << "focused until the page says otherwise";
    EXPECT_FALSE(menu.isEnabled(entry({"File", "Start Tracking\u2026"})));
    EXPECT_TRUE(menu.isEnabled(logEntry));
    EXPECT_TRUE(menu.isEnabled(entry({"Edit", "Copy"})));

    call("setChrome", {{"focused", false}});
    EXPECT_TRUE(menu.isEnabled(settings));
    EXPECT_TRUE(menu.isEnabled(today));
    call("setChrome", {{"focused", true}});
    EXPECT_FALSE(menu.isEnabled(today));
    EXPECT_TRUE(menu.isEnabled(logEntry));
    // The same rule asked directly: while focused, opening a tab is refused and running a page
    // entry is allowed.
    EXPECT_FALSE(chrome->validateMenuItem(WindowChrome::MenuAction::openTab));
    EXPECT_TRUE(chrome->validateMenuItem(WindowChrome::MenuAction::runPageItem));
}

TEST_F(WindowChromeTest, ToolbarFollowsFocusAndBalance) {
    auto& bar = window.bar;
    EXPECT_TRUE(bar.items.empty()) << "empty before the first setChrome";
    const std::string flexible = ToolbarItem::flexibleSpace;
    const struct {
        Json options;
        std::vector<std::string> identifiers;
        std::string title;
        std::string balanceTitle;
    } cases[] = {
        {{{"focused", false}, {"balance", 120}, {"title", "Today"}}, {flexible, "balance", "settings"}, "Today", "120 pts"},
        {{{"focused", false}}, {flexible, "settings"}, "", ""},
        {{{"focused", false}, {"balance", 7.9}, {"title", 5}}, {flexible, "balance", "settings"}, "", "7 pts"},
        {{{"focused", true}, {"balance", 120}}, {flexible}, "", ""},
        {{{"focused", "no"}, {"balance", "120"}}, {flexible, "settings"}, "", ""},
        {{{"balance", -3}}, {flexible, "balance", "settings"}, "", "-3 pts"},
        {{{"balance", 1e300}}, {flexible, "balance", "settings"}, "", "9223372036854775807 pts"},
    };
    // Each setChrome replaces the whole state, so the second row loses the balance and title the
    // first one set. A missing or non-boolean focused counts as false here, although the state
    // before the first call is focused. While focused, both balance and settings go, even if a
    // balance is sent.
    for (const auto& c : cases) {
        call("setChrome", c.options);
        EXPECT_EQ(bar.itemIdentifiers(), c.identifiers) << c.options.dump();
        EXPECT_EQ(window.title, c.title) << c.options.dump();
        // The rows without a balance item have nothing to look at here; the identifiers above
        // already settle whether it must be present. Numbers are cut, not rounded, so 7.9 reads "7
        // pts", and 1e300 stops at the largest 64-bit integer. A balance sent as a string is
        // ignored.
        if (auto* balance = bar.find("balance")) {
            EXPECT_EQ(balance->title, c.balanceTitle) << c.options.dump();
            EXPECT_EQ(balance->label, "Balance");
            EXPECT_EQ(balance->toolTip, "Norvane");
        }
    }
    // Relies on the last row having left the toolbar unfocused, with its settings item in place.
    auto* settings = bar.find("settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->symbol, "gearshape");
    EXPECT_EQ(settings->label, "Settings");
    EXPECT_EQ(settings->toolTip, "Settings");
    EXPECT_EQ(settings->accessibilityDescription, "Settings");
}

TEST_F(WindowChromeTest, SameChromeTwiceKeepsTheItemsAndANewBalanceOnlyRetitles) {
    call("setChrome", {{"focused", false}, {"balance", 120}});
    auto& bar = window.bar;
    // Counted after the first call, so that only changes made by the two later calls would show.
    // Neither may insert or remove an item; going from 120 to 125 changes the title of the
    // existing one.
    const int insertions = bar.insertions;
    const int removals = bar.removals;
    call("setChrome", {{"focused", false}, {"balance", 120}});
    call("setChrome", {{"focused", false}, {"balance", 125}});
    EXPECT_EQ(bar.insertions, insertions);
    EXPECT_EQ(bar.removals, removals);
    EXPECT_EQ(bar.find("balance")->title, "125 pts");
}

TEST_F(WindowChromeTest, ToolbarItemsSendTheirActions) {
    call("setChrome", {{"focused", false}, {"balance", 3}});
    // The balance item sends "rewards", the same page as the third tab entry, but without
    // presenting the window; settings does both.
    window.bar.find("balance")->onActivate();
    EXPECT_EQ(window.presentCount, 0) << "the balance does not bring the window forward";
    window.bar.find("settings")->onActivate();
    EXPECT_EQ(window.presentCount, 1);
    EXPECT_EQ(actions(), (std::vector<std::string>{"rewards", "settings"}));
}

TEST_F(WindowChromeTest, PageMenusGoBeforeWindowHelpGoesLastAndEachCallReplacesTheLast) {
    call("setMenus", {{"menus",
                       {{{"title", "Habits"}},
                        {{"title", "Help"}, {"items", {{{"title", "Guide"}, {"action", "guide"}}}}},
                        {{"items", {{{"title", "no title"}}}}},
                        {{"title", 3}},
                        "not a menu",
                        {{"title", "Friends"}, {"items", "not an array"}}}}});
    // Of the six elements three remain. A menu needs a string as its title, so the untitled one,
    // the one titled 3 and the bare string are dropped. Missing or malformed items only leave a
    // menu empty. Help was sent second and still ends up after Window.
    EXPECT_EQ(menu.titles(),
              (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Habits", "Friends", "Window", "Help"}));
    EXPECT_EQ(entry({"Help"}).role, MenuItem::Role::help);
    EXPECT_TRUE(entry({"Friends"}).items.empty());
    // Help counts as a page menu too, though it is placed apart from the other two.
    EXPECT_EQ(chrome->pageMenus().size(), 3u);

    call("setMenus", {{"menus", {{{"title", "Goals"}}}}});
    EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Goals", "Window"}));
    // Three ways to send no menus: an empty array, no key at all, and an object where an array
    // belongs. The last one has one pair of braces fewer than the Goals calls, which is what makes
    // it an object.
    for (const Json& options : {Json{{"menus", Json::array()}}, Json::object(), Json{{"menus", {{"title", "X"}}}}}) {
        // Goals is put back before each case; otherwise the first clearing would let the later
        // ones pass without doing anything.
        call("setMenus", {{"menus", {{{"title", "Goals"}}}}});
        call("setMenus", options);
        EXPECT_EQ(menu.titles(), (std::vector<std::string>{"Norvane", "File", "Edit", "View", "Window"}))
            << options.dump();
    }
}

TEST_F(WindowChromeTest, PageEntriesBuildSeparatorsSubmenusAndMarks) {
    call("setMenus",
         {{"menus",
           {{{"title", "Habits"},
             {"items",
              {{{"title", "Add Habit\u2026"}, {"action", "add"}},
               {{"kind", "separator"}, {"title", "ignored"}},
               {{"kind", "submenu"},
                {"title", "Sort"},
                {"items",
                 {{{"title", "By Name"}, {"action", "sort:name"}, {"checked", true}},
                  {{"kind", "submenu"}, {"items", {{{"title", "Deep"}, {"action", "deep"}, {"enabled", false}}}}}}}},
               {{"title", "Archive"}, {"action", "archive"}, {"checked", "yes"}, {"enabled", "no"}},
               {{"title", "Nothing"}},
               {{"kind", 4}, {"action", "untitled"}},
               17}}}}}});
    const auto& habits = entry({"Habits"});
    // Stops here on a wrong count, because the indexes below would reach past the end.
    ASSERT_EQ(habits.items.size(), 6u) << "the number 17 describes no entry";
    EXPECT_EQ(habits.items[1].kind, MenuItem::Kind::separator);
    // Submenus nest, and one without a title is kept with an empty title instead of being dropped.
    const auto& sort = habits.items[2];
    EXPECT_EQ(sort.kind, MenuItem::Kind::submenu);
    EXPECT_EQ(sort.title, "Sort");
    ASSERT_EQ(sort.items.size(), 2u);
    EXPECT_TRUE(sort.items[0].checked);
    EXPECT_EQ(sort.items[1].title, "");
    ASSERT_EQ(sort.items[1].items.size(), 1u);
    EXPECT_FALSE(menu.isEnabled(sort.items[1].items[0])) << "\"enabled\": false is honoured";
    // Only real booleans count: "yes" does not tick the entry and "no" does not disable it, so
    // both stay at their defaults.
    EXPECT_FALSE(habits.items[3].checked);
    EXPECT_TRUE(menu.isEnabled(habits.items[3]));
    // The kind 4 is not a known word, so this becomes an ordinary entry. It has no title, but its
    // action is still sent below.
    EXPECT_EQ(habits.items[5].title, "");

    habits.items[0].onChoose();  // "…": brings the window forward
    EXPECT_EQ(window.presentCount, 1);
    sort.items[0].onChoose();
    // "By Name" has no ellipsis at the end of its title, so the count stays at 1.
    EXPECT_EQ(window.presentCount, 1);
    habits.items[4].onChoose();  // no action: nothing at all
    habits.items[5].onChoose();
    // This entry is disabled, yet its callback still sends the action: being disabled is answered
    // by validation and not checked again when the callback runs.
    sort.items[1].items[0].onChoose();
    // Five page entries were chosen besides the one without an action being silent, and the order
    // of the events is the order of the choices. Focus was never switched off here, so page
    // entries work while focused.
    EXPECT_EQ(actions(), (std::vector<std::string>{"add", "sort:name", "untitled", "deep"}));
}

TEST_F(WindowChromeTest, PageMenusNestedThousandsDeepAreBuiltAndReleased) {
    Json deepest = {{"title", "Bottom"}, {"action", "bottom"}};
    // Builds from the inside out, each round wrapping the tree so far in one more submenu. Moving
    // it spares a copy of the growing tree in every round.
    for (int level = 0; level < 2000; ++level)
        deepest = Json{{"kind", "submenu"}, {"title", "L"}, {"items", Json::array({std::move(deepest)})}};
    call("setMenus", {{"menus", Json::array({{{"title", "Deep"}, {"items", Json::array({deepest})}}})}});
    const MenuItem* item = &entry({"Deep"});
    int depth = 0;
    // Walks down in a loop, so the test itself needs no deep call stack. From Deep the first step
    // reaches the outermost "L", step 2000 the innermost one and step 2001 Bottom.
    while (!item->items.empty()) {
        item = &item->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, 2001);
    item->onChoose();
    EXPECT_EQ(actions(), std::vector<std::string>{"bottom"});
    // Replacing the menus releases the nested tree, which must not exhaust the stack either. The
    // pointer item refers to the old tree and is not used after this.
    call("setMenus", Json::object());
    EXPECT_EQ(menu.count(), 5u);
}

TEST_F(WindowChromeTest, WindowGoneOrPluginGoneMakesEverythingANoOp) {
    windowAlive = false;
    // The call still has to answer with null when there is no window to change; the helper checks
    // that.
    call("setChrome", {{"focused", false}, {"title", "Today"}});
    EXPECT_EQ(window.title, "Norvane");
    EXPECT_TRUE(window.bar.items.empty());
    chrome->openSettings();
    EXPECT_EQ(actions(), std::vector<std::string>{"settings"}) << "the page still hears the action";

    auto& settings = entry({"Norvane", "Settings\u2026"});
    // Drops the fixture's reference while the menu and its entries live on. The entries must not
    // keep the plugin alive: choosing one sends nothing more, so the count stays at 1, and
    // validation then says no.
    chrome.reset();
    settings.onChoose();
    EXPECT_FALSE(settings.validate());
    EXPECT_EQ(actions().size(), 1u);
}

TEST_F(WindowChromeTest, UnknownMethodsResolveWithNothing) {
    call("somethingElse", {{"focused", false}});
    // The options asked for focused false, but under an unknown method name they are not applied,
    // so the initial state remains.
    EXPECT_TRUE(chrome->focused());
    EXPECT_EQ(chrome->methods(),
              (std::vector<std::string>{"setChrome", "setMenus", "getStartAtLogin", "setStartAtLogin"}));
    EXPECT_EQ(chrome->events(), (std::vector<std::string>{"action", "download"}));
}

TEST_F(WindowChromeTest, ADownloadTellsThePageWhereItWentOrWhyNot) {
    const struct { DownloadOutcome outcome; Json want; } cases[] = {
        {{"norvane (2).json", "/home/u/Downloads/norvane (2).json", ""},
         {{"name", "norvane (2).json"}, {"path", "/home/u/Downloads/norvane (2).json"}, {"folder", "/home/u/Downloads"}}},
        {{"a.csv", "/a.csv", ""}, {{"name", "a.csv"}, {"path", "/a.csv"}, {"folder", "/"}}},
        {{"a.csv", "", "No space left on device"}, {{"name", "a.csv"}, {"error", "No space left on device"}}},
        {{"a.csv", "", ""}, {{"name", "a.csv"}, {"error", "The file was not saved"}}},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that exactly one event is expected and none is left from the
        // case before.
        view->scripts.clear();
        chrome->downloadFinished(c.outcome);
        const auto events = pageEvents(*view);
        ASSERT_EQ(events.size(), 1u) << c.want.dump();
        EXPECT_EQ(events[0].pluginId, "Window");
        EXPECT_EQ(events[0].eventName, "download");
        // The whole object is compared, so a success carries no error key and a failure no path or
        // folder. An empty path marks the failure; if the reason is empty as well, a fixed
        // sentence takes its place. The folder is the parent of the path, which for "/a.csv" is
        // "/".
        EXPECT_EQ(events[0].data, c.want);
    }
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// "Start Norvane at login", as the page's settings read and switch it.
class StartAtLoginTest : public WindowChromeTest {
protected:
    // Unlike call, this hands back the answer whatever it holds, so errors can be examined. If no
    // answer came, the fallback error lets the test fail cleanly instead of reading an empty
    // optional.
    Completion::Answer ask(const std::string& method, const Json& options = Json::object()) {
        std::optional<Completion::Answer> got;
        chrome->handle(method, options, Completion([&](Completion::Answer answer) { got = std::move(answer); }));
        EXPECT_TRUE(got) << method;
        return got.value_or(Completion::Answer(PluginError{"no answer"}));
    }
    // The value available is fixed to true because this describes answers given once a login item
    // has been set.
    static Json state(bool enabled, bool chosen) {
        return Json{{"enabled", enabled}, {"chosen", chosen}, {"available", true}};
    }

    FakeLoginItem login;
    bool reminders = false;
};

TEST_F(StartAtLoginTest, OnByDefaultOnceThereIsAReminderUntilTheUserChooses) {
    EXPECT_EQ(std::get<Json>(ask("getStartAtLogin")), (Json{{"enabled", false}, {"chosen", false}, {"available", false}}))
        << "no login item: not available";
    // The function is called for each question, so flipping reminders below takes effect without
    // setting the login item again.
    chrome->setLoginItem(&login, [this] { return reminders; });
    EXPECT_EQ(std::get<Json>(ask("getStartAtLogin")), state(false, false));
    reminders = true;
    EXPECT_EQ(std::get<Json>(ask("getStartAtLogin")), state(true, false)) << "a reminder turns the default on";

    EXPECT_EQ(std::get<Json>(ask("setStartAtLogin", {{"enabled", false}})), state(false, true));
    // The choice is an optional: an empty one does not equal false, so this also proves that the
    // refusal was stored and not merely left unset.
    EXPECT_EQ(login.choice, false);
    EXPECT_EQ(std::get<Json>(ask("getStartAtLogin")), state(false, true)) << "the user's choice wins";
    EXPECT_EQ(std::get<Json>(ask("setStartAtLogin", {{"enabled", true}})), state(true, true));
}

TEST_F(StartAtLoginTest, BadOptionsAndWriteFailuresAreRejectedAndChangeNothing) {
    chrome->setLoginItem(&login, [] { return true; });
    // Only a real boolean is accepted: a missing key, the number 1, the string "true" and options
    // that are no object are all turned down with one message.
    for (const Json& options : {Json::object(), Json{{"enabled", 1}}, Json{{"enabled", "true"}}, Json::array()}) {
        const auto answer = ask("setStartAtLogin", options);
        ASSERT_TRUE(std::holds_alternative<PluginError>(answer)) << options.dump();
        EXPECT_EQ(std::get<PluginError>(answer).message, "Missing enabled");
    }
    EXPECT_EQ(login.choice, std::nullopt);
    login.failure = "cannot write /home/a/.config/autostart/com.wrenfield.app.desktop: No space left on device";
    const auto failed = ask("setStartAtLogin", {{"enabled", false}});
    ASSERT_TRUE(std::holds_alternative<PluginError>(failed));
    // The login item's own message reaches the page unchanged, and the choice stays unset, so a
    // failed write is not mistaken for a decision.
    EXPECT_EQ(std::get<PluginError>(failed).message, *login.failure);
    EXPECT_EQ(login.choice, std::nullopt);
}

}  // namespace
}  // namespace norvane
