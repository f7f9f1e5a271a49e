#include "platform/linux/desktop/DesktopIdentifiers.h"

#include <gtest/gtest.h>

#include "platform/BlockingTables.h"

namespace norvane {
namespace {

TEST(DesktopIdentifiersTest, EachDesktopsOwnComponentsAreExempt) {
    const struct {
        const char* desktop;
        std::vector<const char*> names;  // desktop-file ids, window classes, executables
        const char* identifier;
    } cases[] = {
        {"GNOME file manager", {"org.gnome.Nautilus", "nautilus"}, "com.apple.finder"},
        {"Xfce file manager and desktop", {"thunar", "Thunar", "xfdesktop", "Xfdesktop"}, "com.apple.finder"},
        {"KDE file manager", {"org.kde.dolphin", "dolphin"}, "com.apple.finder"},
        {"Cinnamon file manager", {"nemo", "Nemo", "nemo-desktop"}, "com.apple.finder"},
        {"MATE file manager", {"caja", "Caja"}, "com.apple.finder"},
        {"LXDE and LXQt file managers", {"pcmanfm", "Pcmanfm", "pcmanfm-qt"}, "com.apple.finder"},
        {"shells and panels",
         {"gnome-shell", "xfce4-panel", "Xfce4-panel", "plasmashell", "org.kde.plasmashell", "cinnamon", "Cinnamon",
          "mate-panel", "Mate-panel", "lxqt-panel", "lxpanel"},
         "com.apple.dock"},
        {"settings",
         {"gnome-control-center", "org.gnome.Settings", "xfce-settings-manager", "xfce4-settings-manager",
          "systemsettings", "systemsettings5", "org.kde.systemsettings", "cinnamon-settings", "matecc",
          "mate-control-center", "lxqt-config", "lxappearance"},
         "com.apple.SystemSettings"},
        {"screen lockers",
         {"gnome-screensaver", "xfce4-screensaver", "light-locker", "kscreenlocker_greet", "cinnamon-screensaver",
          "mate-screensaver", "xscreensaver", "xsecurelock"},
         "com.apple.ScreenSaver.Engine"},
        {"polkit agents",
         {"polkit-gnome-authentication-agent-1", "xfce-polkit", "polkit-kde-authentication-agent-1",
          "polkit-mate-authentication-agent-1", "lxqt-policykit-agent", "lxpolkit"},
         "com.apple.SecurityAgent"},
        {"notification daemons",
         {"notification-daemon", "xfce4-notifyd", "mate-notification-daemon", "lxqt-notificationd", "dunst",
          "notify-osd"},
         "com.apple.notificationcenterui"},
        {"task managers",
         {"gnome-system-monitor", "xfce4-taskmanager", "plasma-systemmonitor", "ksysguard", "mate-system-monitor",
          "lxtask"},
         "com.apple.ActivityMonitor"},
        {"launchers", {"xfce4-appfinder", "krunner", "lxqt-runner"}, "com.apple.Spotlight"},
        {"logout dialogs", {"xfce4-session-logout", "ksmserver-logout-greeter", "lxqt-leave", "lxsession-logout"},
         "com.apple.loginwindow"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(blocking::isExemptApp(c.identifier)) << c.desktop;
        for (const char* name : c.names) EXPECT_EQ(blockingIdentifier(name), c.identifier) << c.desktop << ": " << name;
    }
}

TEST(DesktopIdentifiersTest, BrowsersKeepTheirTablesNamesAndOtherIdsAreTheirOwn) {
    for (const char* name : {"firefox", "firefox_firefox", "google-chrome", "chromium-browser", "brave", "msedge",
                             "vivaldi-stable", "opera", "zen"})
        EXPECT_TRUE(blocking::isBrowser(blockingIdentifier(name))) << name;
    for (const char* name : {"org.example.Writer", "gimp", "thunderbird", "Thunar-extra"})
        EXPECT_EQ(blockingIdentifier(name), name);
}

}  // namespace
}  // namespace norvane
