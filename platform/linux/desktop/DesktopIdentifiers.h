#pragma once
#include <string>
#include <string_view>

namespace norvane {

// The one alias table: the identifier the blocking tables use for a desktop
// application id (the desktop file's name without ".desktop"), a Flatpak id, a
// snap name or an executable's file name. Common browsers have reverse-DNS
// names in those tables, and the desktop's own components (file managers,
// shells and panels, settings, screen lockers, polkit agents, notification
// daemons, task managers, launchers and logout dialogs of GNOME, Xfce, KDE
// Plasma, Cinnamon, MATE, LXQt and LXDE) the exempt applications' names;
// every other id is its own identifier. Such a name only makes an application
// never blocked when its vouched facts give it (WindowIdentity).
// ApplicationIdentity decides which fact of an application is looked up here.
std::string blockingIdentifier(std::string_view desktopId);

}  // namespace norvane
