#pragma once
#include <filesystem>

namespace norvane {

// $XDG_STATE_HOME/norvane/notifications.json (default ~/.local/state): the
// notification center's pending and delivered notifications.
std::filesystem::path notificationStateFile();
// $XDG_DATA_HOME/sounds (default ~/.local/share/sounds): where notification
// servers look up sound files by name.
std::filesystem::path userSoundsFolder();

}  // namespace norvane
