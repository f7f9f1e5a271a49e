#include "platform/linux/system/XdgFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace norvane {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    // No usable $HOME (a service, `env -i`): the account's own folder. Never a
    // shared one such as /tmp, where another user could read or plant files.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

std::filesystem::path baseDirectory(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const auto home = homeFolder();
    return home.empty() ? home : home / fallback;
}

bool makePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    // Every folder made here is made 0700, so nothing is ever readable by
    // others, not even for a moment; an existing folder of ours is closed too.
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    if (status.st_uid == geteuid() && (status.st_mode & 077) != 0) return ::chmod(folder.c_str(), 0700) == 0;
    return status.st_uid == geteuid();
}

std::filesystem::path notificationStateFile() {
    const auto base = baseDirectory("XDG_STATE_HOME", ".local/state");
    return base.empty() ? base : base / "norvane" / "notifications.json";
}

std::filesystem::path userSoundsFolder() {
    const auto base = baseDirectory("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base / "sounds";
}

std::filesystem::path webDataFolder() {
    const auto base = baseDirectory("XDG_DATA_HOME", ".local/share");
    return base.empty() ? base : base / "norvane" / "webkit";
}

std::filesystem::path webCacheFolder() {
    const auto base = baseDirectory("XDG_CACHE_HOME", ".cache");
    return base.empty() ? base : base / "norvane" / "webkit";
}

bool makeWebFoldersPrivate() {
    bool ok = true;
    for (const auto& folder : {webDataFolder(), webCacheFolder()}) {
        if (folder.empty()) return false;
        ok = makePrivateFolder(folder.parent_path()) && makePrivateFolder(folder) && ok;
    }
    return ok;
}

}  // namespace norvane
