#pragma once
#include "platform/ApplicationFolders.h"

namespace norvane {

// Installed applications as the desktop knows them: the ".desktop" files in
// the "applications" folder of the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share) and then of each system data folder ($XDG_DATA_DIRS, else
// /usr/local/share and /usr/share). The user's own entries come first, so
// they win over system ones of the same id, as on the desktop itself.
class XdgApplicationFolders final : public ApplicationFolders {
public:
    [[nodiscard]] std::vector<std::string> folders() const override;
    // Every "*.desktop" file directly in the folder, by file name. An entry is
    // an application when its Type is Application and it is neither Hidden nor
    // NoDisplay and its file name is valid UTF-8; its identifier is the one
    // its windows get (DesktopEntry::facts: X-Flatpak id, else snap name, else
    // its file name without ".desktop", through the blocking tables' alias
    // table); its name is the Name for the user's language.
    [[nodiscard]] std::vector<ApplicationEntry> entries(const std::string& folder) const override;
};

}  // namespace norvane
