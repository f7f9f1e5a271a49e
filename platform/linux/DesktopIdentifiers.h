#pragma once
#include <string>
#include <string_view>

namespace norvane {

// The identifier the blocking tables use for a desktop application id (the
// desktop file's name without ".desktop", or a Flatpak id). Common browsers and
// system components have reverse-DNS names in those tables; every other id is
// its own identifier.
std::string blockingIdentifier(std::string_view desktopId);

}  // namespace norvane
