#pragma once
#include <string>
#include <string_view>

namespace norvane {

// The one alias table: the identifier the blocking tables use for a desktop
// application id (the desktop file's name without ".desktop"), a Flatpak id, a
// snap name or an executable's file name. Common browsers and system components
// have reverse-DNS names in those tables; every other id is its own identifier.
// ApplicationIdentity decides which fact of an application is looked up here.
std::string blockingIdentifier(std::string_view desktopId);

}  // namespace norvane
