#include "platform/linux/DesktopIdentifiers.h"

#include <map>

namespace norvane {

std::string blockingIdentifier(std::string_view desktopId) {
    static const std::map<std::string, std::string, std::less<>> aliases{
        // Browsers, so the browser prefixes and the guard's table apply.
        {"firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"librewolf", "org.mozilla.librewolf"},
        {"google-chrome", "com.google.Chrome"},
        {"google-chrome-beta", "com.google.Chrome.beta"},
        {"chromium", "org.chromium.Chromium"},
        {"chromium-browser", "org.chromium.Chromium"},
        {"brave-browser", "com.brave.Browser"},
        {"com.brave.Browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"opera", "com.operasoftware.Opera"},
        {"zen", "app.zen-browser.zen"},
        // System components that must never be blocked.
        {"org.gnome.Nautilus", "com.apple.finder"},
        {"nautilus", "com.apple.finder"},
        {"org.gnome.Settings", "com.apple.SystemSettings"},
        {"gnome-control-center", "com.apple.SystemSettings"},
        {"org.gnome.SystemMonitor", "com.apple.ActivityMonitor"},
        {"gnome-system-monitor", "com.apple.ActivityMonitor"},
    };
    const auto it = aliases.find(desktopId);
    return it == aliases.end() ? std::string(desktopId) : it->second;
}

}  // namespace norvane
