#include "platform/linux/XdgApplicationFolders.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/DesktopIdentifiers.h"

namespace norvane {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool flag(GKeyFile* file, const char* key) {
    return g_key_file_get_boolean(file, group, key, nullptr) == TRUE;
}

std::optional<std::string> textValue(GKeyFile* file, const char* key, bool localised) {
    gchar* value = localised ? g_key_file_get_locale_string(file, group, key, nullptr, nullptr)
                             : g_key_file_get_string(file, group, key, nullptr);
    if (!value) return std::nullopt;
    std::string out(value);
    g_free(value);
    if (out.empty()) return std::nullopt;
    return out;
}

ApplicationEntry readEntry(const std::filesystem::path& path) {
    ApplicationEntry entry;
    entry.path = path.string();
    const auto stem = path.stem().string();
    entry.displayName = stem;
    // A name that is not UTF-8 could not be stored with the blocking state
    // (every later save would fail), so such an entry is no application.
    if (!g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), nullptr)) return entry;
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), entry.path.c_str(), G_KEY_FILE_NONE, nullptr)) return entry;
    if (textValue(file.get(), "Type", false) != "Application") return entry;
    if (flag(file.get(), "Hidden") || flag(file.get(), "NoDisplay")) return entry;
    entry.isApplication = true;
    entry.identifier = blockingIdentifier(textValue(file.get(), "X-Flatpak", false).value_or(stem));
    if (auto name = textValue(file.get(), "Name", true)) entry.displayName = *name;
    return entry;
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
