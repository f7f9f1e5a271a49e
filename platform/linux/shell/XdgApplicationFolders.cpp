#include "platform/linux/shell/XdgApplicationFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/desktop/DesktopEntries.h"

namespace norvane {
namespace {

ApplicationEntry readEntry(const std::filesystem::path& path) {
    ApplicationEntry entry;
    entry.path = path.string();
    entry.displayName = path.stem().string();
    // A name that is not UTF-8 could not be stored with the blocking state
    // (every later save would fail), so such an entry is no application.
    const auto desktop = DesktopEntries::read(entry.path);
    if (!desktop || !desktop->shown) return entry;
    entry.isApplication = true;
    // The one identity function, as for the windows of what is picked.
    entry.identifier = applicationIdentifier(desktop->facts());
    entry.displayName = desktop->name;
    return entry;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::vector<std::string> XdgApplicationFolders::folders() const {
    std::vector<std::string> out;
    auto dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty()) {
        const auto home = environment("HOME");
        if (!home.empty()) dataHome = home + "/.local/share";
    }
    if (!dataHome.empty()) out.push_back(dataHome + "/applications");
    auto dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty()) dataDirs = "/usr/local/share/:/usr/share/";
    size_t start = 0;
    while (start <= dataDirs.size()) {
        const auto end = std::min(dataDirs.find(':', start), dataDirs.size());
        auto dir = dataDirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        const auto folder = dir + "/applications";
        if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
    return out;
}

std::vector<ApplicationEntry> XdgApplicationFolders::entries(const std::string& folder) const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        std::error_code statError;  // an entry that cannot be examined is skipped, the scan goes on
        if (path.extension() == ".desktop" && it->is_regular_file(statError)) files.push_back(path);
    }
    std::sort(files.begin(), files.end());  // a stable order; the file system's own is arbitrary
    std::vector<ApplicationEntry> out;
    out.reserve(files.size());
    for (const auto& path : files) out.push_back(readEntry(path));
    return out;
}

}  // namespace norvane
