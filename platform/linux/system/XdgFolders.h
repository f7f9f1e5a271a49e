#pragma once
#include <filesystem>

namespace norvane {

// The user's home folder: $HOME when it is absolute, else the account's own
// folder; empty when there is none (then nothing is stored).
std::filesystem::path homeFolder();
// The XDG base directory named by `variable` when absolute, else
// <home>/<fallback>; empty without a home folder.
std::filesystem::path baseDirectory(const char* variable, const char* fallback);
// Makes `folder` and any missing parents with mode 0700 and closes an
// existing folder of ours to others: settings, habits and notifications are
// nobody else's business on a shared machine. False when it is not a folder
// of this user.
bool makePrivateFolder(const std::filesystem::path& folder);
// The web view's data and cache folders made private (see makePrivateFolder).
bool makeWebFoldersPrivate();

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
