#include "platform/BlockingTables.h"

namespace norvane::blocking {

const std::set<std::string, std::less<>>& exemptApps() {
    static const std::set<std::string, std::less<>> apps{
        "com.apple.finder",          "com.apple.systempreferences",   "com.apple.SystemSettings",
        "com.apple.loginwindow",     "com.apple.dock",                "com.apple.Spotlight",
        "com.apple.controlcenter",   "com.apple.notificationcenterui", "com.apple.ScreenSaver.Engine",
        "com.apple.SecurityAgent",   "com.apple.ActivityMonitor",     "com.apple.UserNotificationCenter",
        "com.apple.coreservices.uiagent",
    };
    return apps;
}

const std::vector<std::string>& browserPrefixes() {
    static const std::vector<std::string> prefixes{
        "com.apple.Safari",     "com.google.Chrome",      "org.chromium.Chromium", "org.mozilla.firefox",
        "company.thebrowser",   "com.brave.Browser",      "com.microsoft.edgemac", "com.operasoftware",
        "com.vivaldi.Vivaldi",  "app.zen-browser",        "com.kagi.kagimacOS",    "org.mozilla.librewolf",
    };
    return prefixes;
}

const std::vector<std::string>& exemptHosts() {
    static const std::vector<std::string> hosts{std::string(productSiteHost)};
    return hosts;
}

bool isExemptApp(std::string_view bundleIdentifier) { return exemptApps().contains(bundleIdentifier); }

bool isBrowser(std::string_view bundleIdentifier) {
    for (const auto& prefix : browserPrefixes())
        if (bundleIdentifier.starts_with(prefix)) return true;
    return false;
}

bool matchesEntry(std::string_view host, std::string_view entry) {
    if (host == entry) return true;
    return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

bool matchesList(std::string_view host, const std::vector<std::string>& list) {
    for (const auto& entry : list)
        if (matchesEntry(host, entry)) return true;
    return false;
}

}  // namespace norvane::blocking
