/*
 * Turns one name of a desktop application into the identifier used for blocking, by a single exact
 * lookup in a constant table. Desktop-file ids, Flatpak ids, snap names, window classes and
 * executable names all share that one key space, so the caller need not say which kind it passes.
 * Several names may lead to one identifier, which is how a window and a process of the same
 * application come out alike. A name without a row comes back unchanged. The only state is the
 * table, and nothing writes to it once it is built.
 */
#include "platform/linux/desktop/DesktopIdentifiers.h"

#include <map>

namespace norvane {

// The name is taken exactly as given: a directory, a ".desktop" suffix or surrounding spaces are
// not stripped, so the caller must reduce a path to its file name first. An empty name matches no
// row and comes back empty. Applying the function to its own result changes nothing, because no
// identifier on the right-hand side is also a key that leads elsewhere: "nautilus" gives
// "com.apple.finder", and that gives itself. New rows should keep this, so that it does not matter
// whether a caller has already translated a name.
std::string blockingIdentifier(std::string_view desktopId) {
    // Built on the first call and kept until the program ends; C++ makes that first initialisation
    // thread-safe, and later calls only read. std::less<> lets find() compare a string_view with
    // the keys directly, without making a temporary string for each lookup. Row order has no
    // meaning. If a key is listed twice, the map keeps just one of the rows and reports nothing,
    // so search the whole table before adding a name, including the groups of other desktops.
    // Names of one application need the same identifier on the right, or its windows and processes
    // are treated as different applications.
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
        // The desktop's own components, never blocked, as the exempt
        // applications name them; by desktop-file id, window class and
        // executable, as each desktop ships them. GNOME:
        {"org.gnome.Nautilus", "com.apple.finder"},
        {"nautilus", "com.apple.finder"},
        {"org.gnome.Settings", "com.apple.SystemSettings"},
        {"gnome-control-center", "com.apple.SystemSettings"},
        {"org.gnome.SystemMonitor", "com.apple.ActivityMonitor"},
        {"gnome-system-monitor", "com.apple.ActivityMonitor"},
        {"gnome-shell", "com.apple.dock"},
        {"gnome-screensaver", "com.apple.ScreenSaver.Engine"},
        {"gnome-screensaver-dialog", "com.apple.ScreenSaver.Engine"},
        {"polkit-gnome-authentication-agent-1", "com.apple.SecurityAgent"},
        {"notification-daemon", "com.apple.notificationcenterui"},
        // Xfce:
        {"thunar", "com.apple.finder"},
        {"Thunar", "com.apple.finder"},
        {"thunar-settings", "com.apple.SystemSettings"},
        {"xfdesktop", "com.apple.finder"},
        {"Xfdesktop", "com.apple.finder"},
        {"xfce4-panel", "com.apple.dock"},
        {"Xfce4-panel", "com.apple.dock"},
        {"panel-desktop-handler", "com.apple.dock"},
        {"xfce-settings-manager", "com.apple.SystemSettings"},
        {"xfce4-settings-manager", "com.apple.SystemSettings"},
        {"Xfce4-settings-manager", "com.apple.SystemSettings"},
        {"xfce4-screensaver", "com.apple.ScreenSaver.Engine"},
        {"xfce4-screensaver-dialog", "com.apple.ScreenSaver.Engine"},
        {"light-locker", "com.apple.ScreenSaver.Engine"},
        {"xfce-polkit", "com.apple.SecurityAgent"},
        {"xfce4-notifyd", "com.apple.notificationcenterui"},
        {"Xfce4-notifyd", "com.apple.notificationcenterui"},
        {"xfce4-taskmanager", "com.apple.ActivityMonitor"},
        {"xfce4-appfinder", "com.apple.Spotlight"},
        {"xfce4-session-logout", "com.apple.loginwindow"},
        // KDE Plasma:
        {"org.kde.dolphin", "com.apple.finder"},
        {"dolphin", "com.apple.finder"},
        {"plasmashell", "com.apple.dock"},
        {"org.kde.plasmashell", "com.apple.dock"},
        {"systemsettings", "com.apple.SystemSettings"},
        {"systemsettings5", "com.apple.SystemSettings"},
        {"org.kde.systemsettings", "com.apple.SystemSettings"},
        {"kscreenlocker_greet", "com.apple.ScreenSaver.Engine"},
        {"polkit-kde-authentication-agent-1", "com.apple.SecurityAgent"},
        {"org.kde.polkit-kde-authentication-agent-1", "com.apple.SecurityAgent"},
        {"org.kde.plasma-systemmonitor", "com.apple.ActivityMonitor"},
        {"plasma-systemmonitor", "com.apple.ActivityMonitor"},
        {"ksysguard", "com.apple.ActivityMonitor"},
        {"krunner", "com.apple.Spotlight"},
        {"org.kde.krunner", "com.apple.Spotlight"},
        {"ksmserver-logout-greeter", "com.apple.loginwindow"},
        // Cinnamon:
        {"nemo", "com.apple.finder"},
        {"Nemo", "com.apple.finder"},
        {"nemo-desktop", "com.apple.finder"},
        {"cinnamon", "com.apple.dock"},
        {"Cinnamon", "com.apple.dock"},
        {"cinnamon-settings", "com.apple.SystemSettings"},
        {"cinnamon-screensaver", "com.apple.ScreenSaver.Engine"},
        {"cinnamon-session-quit", "com.apple.loginwindow"},
        // MATE:
        {"caja", "com.apple.finder"},
        {"Caja", "com.apple.finder"},
        {"mate-panel", "com.apple.dock"},
        {"Mate-panel", "com.apple.dock"},
        {"matecc", "com.apple.SystemSettings"},
        {"mate-control-center", "com.apple.SystemSettings"},
        {"mate-screensaver", "com.apple.ScreenSaver.Engine"},
        {"mate-screensaver-dialog", "com.apple.ScreenSaver.Engine"},
        {"polkit-mate-authentication-agent-1", "com.apple.SecurityAgent"},
        {"mate-notification-daemon", "com.apple.notificationcenterui"},
        {"mate-system-monitor", "com.apple.ActivityMonitor"},
        // LXQt and LXDE:
        {"pcmanfm", "com.apple.finder"},
        {"Pcmanfm", "com.apple.finder"},
        {"pcmanfm-qt", "com.apple.finder"},
        {"lxqt-panel", "com.apple.dock"},
        {"lxpanel", "com.apple.dock"},
        {"Lxpanel", "com.apple.dock"},
        {"lxqt-config", "com.apple.SystemSettings"},
        {"lxappearance", "com.apple.SystemSettings"},
        {"lxqt-policykit-agent", "com.apple.SecurityAgent"},
        {"lxpolkit", "com.apple.SecurityAgent"},
        {"lxqt-notificationd", "com.apple.notificationcenterui"},
        {"lxtask", "com.apple.ActivityMonitor"},
        {"lxqt-runner", "com.apple.Spotlight"},
        {"lxqt-leave", "com.apple.loginwindow"},
        {"lxsession-logout", "com.apple.loginwindow"},
        // Screen lockers and notification daemons of any desktop:
        {"xscreensaver", "com.apple.ScreenSaver.Engine"},
        {"xsecurelock", "com.apple.ScreenSaver.Engine"},
        {"dunst", "com.apple.notificationcenterui"},
        {"notify-osd", "com.apple.notificationcenterui"},
    };
    // The match is on the whole name and is case-sensitive, which is why some names have two rows,
    // such as "thunar" and "Thunar". "dolphin" is found, but "Dolphin" has no row and falls
    // through. There is no prefix matching either: "nemo-desktop" is found through its own row and
    // not through "nemo", so a variant with a new suffix needs a row of its own.
    const auto it = aliases.find(desktopId);
    // Either way the caller gets its own string, which does not depend on the storage behind
    // desktopId and cannot alter the table. The result alone does not tell whether a row matched,
    // since a row may map a name to itself. An unlisted application therefore still has a stable
    // identifier, its own name, and two unlisted names of one application stay two identifiers.
    return it == aliases.end() ? std::string(desktopId) : it->second;
}

}  // namespace norvane
