#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include "app/blocking/WebAddress.h"
#include "platform/Clock.h"
#include "platform/BrowserTabs.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/ScriptRunner.h"
#include "platform/Workspace.h"

namespace norvane {

// Keeps blocked sites out of the front tab of the browsers that can be
// scripted: once a second while on, it reads the front tab's address, sends a
// blocked tab to the product site's blocked page, and hands the tab back when
// the user allows the site from that page. It knows nothing of the rules: its
// owner answers `reason` and `allow`.
class BrowserGuard {
public:
    // How a browser names its front tab.
    enum class Dialect { safari, chromium };
    static constexpr double pollInterval = 1.0;   // seconds
    static constexpr double handBackWindow = 600;  // seconds a redirect can be allowed from its page

    // Reaches the tabs through `tabs` when given (the companion of each
    // browser, where browsers cannot be scripted), else by running the
    // reading and navigation scripts in the browsers of the table.
    BrowserGuard(Workspace& workspace, ScriptRunner& scripts, MainLoop& loop, const Clock& clock, LogSink& log,
                 BrowserTabs* tabs = nullptr);

    // Why a host is blocked ("group", "blacklist", "whitelist"), or nothing.
    std::function<std::optional<std::string>(const std::string& host)> reason = [](const std::string&) {
        return std::optional<std::string>{};
    };
    // Lets a site through; the answer is only logged.
    std::function<bool(const std::string& site)> allow = [](const std::string&) { return false; };

    // Starts polling (once) or stops it; repeating a call changes nothing.
    void watch(bool on);
    [[nodiscard]] bool isWatching() const { return timer != nullptr; }

    // Whether scripts can read and redirect this browser's tabs: the table.
    static bool supports(const std::string& bundleIdentifier);
    // Whether this guard reads and redirects this browser's tabs: the table
    // when it runs scripts, the browsers a companion serves otherwise.
    [[nodiscard]] bool guards(const std::string& bundleIdentifier) const { return tabs.reaches(bundleIdentifier); }
    static std::optional<Dialect> dialect(const std::string& bundleIdentifier);
    static const char* tabExpression(Dialect dialect);

    // Browsers that refused to be scripted; only grows.
    [[nodiscard]] const std::set<std::string>& refused() const { return refusedBrowsers; }

    struct Redirect {
        std::string returnAddress;  // the tab's address before the redirect, as the browser gave it
        Instant at;
    };
    [[nodiscard]] const std::map<std::string, Redirect>& redirected() const { return redirects; }

    // One look at the front browser; the timer calls it every interval.
    void poll();

private:
    struct Front;
    void handBack(const Front& front, const WebAddress& address);
    std::optional<std::string> answer(ScriptOutcome outcome, const std::string& browser);
    void navigate(const Front& front, const std::string& address);

    Workspace& workspace;
    std::unique_ptr<BrowserTabs> scripted;  // the scripted form, when no other is given
    BrowserTabs& tabs;
    MainLoop& loop;
    const Clock& clock;
    Logger log;
    TimerHandle timer;
    std::map<std::string, Redirect> redirects;
    std::set<std::string> refusedBrowsers;
};

// The tabs of the browsers in the table, through their scripts: the reading
// script for the front tab, the navigation script to send it elsewhere.
class ScriptedBrowserTabs final : public BrowserTabs {
public:
    explicit ScriptedBrowserTabs(ScriptRunner& scripts) : scripts(scripts) {}
    [[nodiscard]] bool reaches(const std::string& browser) const override { return BrowserGuard::supports(browser); }
    [[nodiscard]] ScriptOutcome frontTab(const RunningApplication& browser) override;
    ScriptOutcome navigate(const RunningApplication& browser, const std::string& address) override;

private:
    ScriptRunner& scripts;
};

// The script that reads the address of the front tab of `browser`.
std::string readingScript(const std::string& browser, BrowserGuard::Dialect dialect);
// The script that sends the front tab of `browser` to `address` (backslashes
// and double quotes escaped).
std::string navigationScript(const std::string& browser, BrowserGuard::Dialect dialect, const std::string& address);
// The blocked page's address for a site and its reason.
std::string blockedPageAddress(const std::string& site, const std::string& reason);

}  // namespace norvane
