#pragma once
#include <filesystem>

namespace norvane {

// $XDG_STATE_HOME/norvane/notifications.json (default ~/.local/state): the
// notification center's pending and delivered notifications.
std::filesystem::path notificationStateFile();
// $XDG_DATA_HOME/sounds (default ~/.local/share/sounds): where notification
// servers look up sound files by name.
std::filesystem::path userSoundsFolder();
// The page's own storage (local storage, IndexedDB, cookies):
// $XDG_DATA_HOME/norvane/webkit, never a folder other WebKitGTK programs share,
// and never one that clearing a cache removes.
std::filesystem::path webDataFolder();
// What the web view may rebuild at will (HTTP cache): $XDG_CACHE_HOME/norvane/webkit.
std::filesystem::path webCacheFolder();

}  // namespace norvane
