#include "platform/linux/DesktopIdentifiers.h"

#include <map>

namespace norvane {

std::string blockingIdentifier(std::string_view desktopId) {
    static const std::map<std::string, std::string, std::less<>> aliases{
        // Browsers, so the browser prefixes and the guard's table apply: their
        // desktop-file ids, Flatpak ids and snap names, and the executables
        // that every one of their processes runs (a browser's network service
        // is a child process running the same executable, launched by the
        // browser rather than from the desktop file).
        {"firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"firefox-bin", "org.mozilla.firefox"},
        {"librewolf", "org.mozilla.librewolf"},
        {"io.gitlab.librewolf-community", "org.mozilla.librewolf"},
        {"google-chrome", "com.google.Chrome"},
        {"google-chrome-stable", "com.google.Chrome"},
        {"chrome", "com.google.Chrome"},
        {"google-chrome-beta", "com.google.Chrome.beta"},
        {"chromium", "org.chromium.Chromium"},
        {"chromium-browser", "org.chromium.Chromium"},
        {"brave-browser", "com.brave.Browser"},
        {"brave-browser-stable", "com.brave.Browser"},
        {"brave", "com.brave.Browser"},
        {"com.brave.Browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"microsoft-edge-stable", "com.microsoft.edgemac"},
        {"msedge", "com.microsoft.edgemac"},
        {"com.microsoft.Edge", "com.microsoft.edgemac"},
        {"vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"vivaldi", "com.vivaldi.Vivaldi"},
        {"vivaldi-bin", "com.vivaldi.Vivaldi"},
        {"opera", "com.operasoftware.Opera"},
        {"com.opera.Opera", "com.operasoftware.Opera"},
        {"zen", "app.zen-browser.zen"},
        {"zen-bin", "app.zen-browser.zen"},
        // Snap desktop-file ids (snap name, "_", application name).
        {"firefox_firefox", "org.mozilla.firefox"},
        {"chromium_chromium", "org.chromium.Chromium"},
        {"brave_brave", "com.brave.Browser"},
        {"opera_opera", "com.operasoftware.Opera"},
        {"vivaldi_vivaldi-stable", "com.vivaldi.Vivaldi"},
        {"app.zen_browser.zen", "app.zen-browser.zen"},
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
