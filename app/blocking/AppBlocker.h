#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "app/blocking/AppPicker.h"
#include "app/blocking/BlockingRules.h"
#include "app/blocking/BlockingState.h"
#include "app/blocking/BlockingStore.h"
#include "app/blocking/BrowserGuard.h"
#include "app/blocking/Shield.h"
#include "app/bridge/Bridge.h"
#include "app/bridge/MacPlugin.h"
#include "app/webfilter/WebFilterController.h"
#include "platform/Clock.h"
#include "platform/DayChanges.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/ScriptRunner.h"
#include "platform/SettingsStore.h"
#include "platform/ShieldPanels.h"
#include "platform/Workspace.h"

namespace norvane {

// The platform services the blocker works through; all outlive it.
struct BlockingServices {
    MainLoop& loop;
    const Clock& clock;
    LogSink& log;
    SettingsStore& settings;
    Workspace& workspace;
    ShieldScreens& screens;
    ScriptRunner& scripts;
    DayChanges& days;
    // Where browsers cannot be scripted: their tabs, through their companions.
    BrowserTabs* browserTabs = nullptr;
};

// The "ScreenTime" plugin: owns the blocking state, saves it after every
// change, and enforces it: shields blocked applications, hands the website
// rules to the web filter, and switches the browser guard.
class AppBlocker final : public MacPlugin, public std::enable_shared_from_this<AppBlocker> {
    struct Passkey {};

public:
    using State = BlockingState;
    using Group = AppGroup;

    // Loads the state, observes activation and the change of day, enforces
    // once and starts the filter.
    static std::shared_ptr<AppBlocker> create(BlockingServices services, AppPicker& picker, WebFilterController& filter,
                                              Bridge& bridge, std::function<void()> showWindow);
    AppBlocker(Passkey, BlockingServices services, AppPicker& picker, WebFilterController& filter, Bridge& bridge,
               std::function<void()> showWindow);

    [[nodiscard]] std::string name() const override { return "ScreenTime"; }
    [[nodiscard]] std::vector<std::string> methods() const override;
    [[nodiscard]] std::vector<std::string> events() const override { return {"sites", "apps"}; }
    void handle(const std::string& method, const Json& options, Completion done) override;

    // Settings and counts for the page: never the identifiers or hosts.
    [[nodiscard]] Json snapshot() const;

    // Enforcement.
    void enforce();
    [[nodiscard]] std::vector<AppGroup> activeGroups() const;
    [[nodiscard]] bool isBlocked(const RunningApplication& app) const;
    [[nodiscard]] Json siteRules() const;
    void checkApp(const RunningApplication& app);
    void alwaysAllow(const RunningApplication& app);
    void shieldSite(const std::string& host);
    [[nodiscard]] std::optional<std::string> blockReason(const std::string& host) const;
    bool allowSite(const std::string& host);

    // Another application came to the front; the day changed.
    void activated(const RunningApplication& app) { checkApp(app); }
    void dayChanged() { enforce(); }

    [[nodiscard]] const State& state() const { return current; }
    [[nodiscard]] const Shield& shield() const { return shieldOverlay; }
    [[nodiscard]] const BrowserGuard& browserGuard() const { return guard; }
    // When the armed timers fire, for inspection.
    [[nodiscard]] std::optional<Instant> endTimerDate() const { return endTimer ? std::optional(endDate) : std::nullopt; }
    [[nodiscard]] std::optional<Instant> dayTimerDate() const { return dayTimer ? std::optional(dayDate) : std::nullopt; }

private:
    void start();
    // The shield decision for one application against rules worked out once.
    void checkApp(const RunningApplication& app, const BlockingRules& rules);
    void save() { store.save(current); }
    void changed();  // save, then enforce
    void statusChanged(WebFilterController::Status status);
    // The desktop can be followed again, or no longer: the page hears "apps".
    void reachChanged();
    // "on", "unsupported", "extensionMissing", "extensionDisabled", "restartNeeded".
    static const char* reachText(DesktopReach reach);
    // The shield's first action: hide it and show the main window.
    [[nodiscard]] Shield::Action backToNorvane();
    [[nodiscard]] std::optional<std::string> text(const Json& options, const char* key) const;

    void pickAllowed(Completion done);
    void pickGroup(const Json& options, Completion done);
    void pickSites(const Json& options, Completion done);
    void openPicker(const std::string& title, AppPicker::Content content, AppPicker::Choice selected,
                    Completion done, std::function<void(AppBlocker&, const AppPicker::Choice&)> apply);
    void setSession(const Json& options);
    void setDays(const Json& options);
    bool setHabitGroups(const Json& options);
    bool deleteGroup(const Json& options);
    bool renameGroup(const Json& options);
    void authorizeSites(Completion done);

    MainLoop& loop;
    const Clock& clock;
    Workspace& workspace;
    DayChanges& days;
    Logger log;
    BlockingStore store;
    AppPicker& picker;
    WebFilterController& filter;
    Bridge& bridge;
    std::function<void()> showWindow;
    State current;
    TimerHandle dayTimer;
    TimerHandle endTimer;
    Instant dayDate;
    Instant endDate;
    Shield shieldOverlay;
    BrowserGuard guard;
};

}  // namespace norvane
