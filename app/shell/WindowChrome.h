#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/Bridge.h"
#include "app/bridge/MacPlugin.h"
#include "platform/LoginItem.h"
#include "platform/MainMenu.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"

namespace norvane {

// The native frame around the page: the main menu, the toolbar (points balance
// and a settings button), the window title and the page's own menus. Every
// command that concerns the page goes back to it as an "action" event; while
// the page reports a focus period the toolbar is empty and navigation is off.
class WindowChrome final : public MacPlugin, public std::enable_shared_from_this<WindowChrome> {
public:
    static constexpr const char* pluginName = "Window";
    static constexpr const char* toolbarIdentifier = "Main";
    static constexpr const char* balanceItem = "balance";
    static constexpr const char* settingsItem = "settings";

    // What a menu entry that targets the plugin does; decides its validation.
    enum class MenuAction { openSettings, startTracking, openTab, runPageItem };

    explicit WindowChrome(Bridge& bridge);

    [[nodiscard]] std::string name() const override { return pluginName; }
    [[nodiscard]] std::vector<std::string> methods() const override {
        return {"setChrome", "setMenus", "getStartAtLogin", "setStartAtLogin"};
    }
    [[nodiscard]] std::vector<std::string> events() const override { return {"action", "download"}; }
    // "setChrome" and "setMenus" (and any unknown method) resolve with null.
    // "getStartAtLogin" resolves with {"enabled", "chosen", "available"}: the
    // user's choice, else on by default once they have a reminder;
    // "setStartAtLogin" {"enabled": boolean} records the user's choice and
    // resolves the same way, or rejects with why it could not.
    void handle(const std::string& method, const Json& options, Completion done) override;
    // Where "Start Norvane at login" is kept, and whether it is on for a user
    // who never chose. Without one the setting is not available.
    void setLoginItem(LoginItem* item, std::function<bool()> onByDefault);
    // Tells the page where a file it handed over went: a "download" event
    // {"name", "path", "folder"} once saved, {"name", "error"} when not.
    void downloadFinished(const DownloadOutcome& outcome);

    // Called once the main window exists: fills the main menu and the toolbar.
    // `window` gives the window or nothing once it is gone.
    void attach(std::function<MainWindow*()> window, MainMenu& menu);

    // What the toolbar shows for an identifier; nothing for an unknown one.
    [[nodiscard]] std::optional<ToolbarItem> itemForIdentifier(const std::string& identifier);

    void openSettings();
    void openRewards();
    void startTracking();
    void openTab(const std::optional<std::string>& tab);
    void runPageItem(const std::string& title, const std::optional<std::string>& action);
    // Whether an entry with this action can be chosen now.
    [[nodiscard]] bool validateMenuItem(MenuAction action) const;

    [[nodiscard]] bool focused() const { return isFocused; }
    [[nodiscard]] std::optional<std::int64_t> balance() const { return points; }
    // The top-level entries the last "setMenus" added, in order.
    [[nodiscard]] const std::vector<MainMenu::ItemId>& pageMenus() const { return pageMenuItems; }

    // The application's menu, File, Edit, View and Window, in that order.
    [[nodiscard]] std::vector<MenuItem> mainMenuEntries();
    // The top-level entry of one page menu description, or nothing when it has
    // no text title. Nesting of any depth is built without recursion.
    [[nodiscard]] std::optional<MenuItem> pageMenu(const Json& description);

private:
    void setChrome(const Json& options);
    void setMenus(const Json& options);
    void refreshToolbar();
    void bringWindowForward();
    void emitAction(const std::string& action);
    [[nodiscard]] MainWindow* window() const;
    [[nodiscard]] MenuItem pluginEntry(std::string title, std::optional<KeyEquivalent> key, MenuAction action,
                                       std::function<void(WindowChrome&)> run);
    [[nodiscard]] MenuItem pageEntry(const Json& entry);

    Bridge& bridge;
    std::function<MainWindow*()> windowProvider;
    std::optional<std::int64_t> points;
    bool isFocused = true;
    std::vector<MainMenu::ItemId> pageMenuItems;
    std::optional<MainMenu::ItemId> windowMenuItem;
    MainMenu* menu = nullptr;
    LoginItem* loginItem = nullptr;
    std::function<bool()> loginOnByDefault;
};

}  // namespace norvane
