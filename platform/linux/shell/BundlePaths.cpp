/*
 * Finds the resources from the running executable's real location, or from the current folder when
 * /proc/self/exe cannot be read.
 */
#include "platform/linux/shell/BundlePaths.h"

#include <system_error>

namespace norvane {

std::filesystem::path resourcesFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto bin = error ? std::filesystem::current_path() : executable.parent_path();
    return (bin / ".." / "share" / "norvane").lexically_normal();
}

}  // namespace norvane
