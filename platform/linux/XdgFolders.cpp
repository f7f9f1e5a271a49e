#include "platform/linux/XdgFolders.h"

#include <cstdlib>

namespace norvane {
namespace {

// The XDG base directory from `variable`, or ~/<fallback>. Relative values are
// not allowed by the XDG base directory rules and are ignored.
std::filesystem::path baseDirectory(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / fallback;
}

}  // namespace

std::filesystem::path notificationStateFile() {
    return baseDirectory("XDG_STATE_HOME", ".local/state") / "norvane" / "notifications.json";
}

std::filesystem::path userSoundsFolder() { return baseDirectory("XDG_DATA_HOME", ".local/share") / "sounds"; }

std::filesystem::path webDataFolder() { return baseDirectory("XDG_DATA_HOME", ".local/share") / "norvane" / "webkit"; }

std::filesystem::path webCacheFolder() { return baseDirectory("XDG_CACHE_HOME", ".cache") / "norvane" / "webkit"; }

}  // namespace norvane
