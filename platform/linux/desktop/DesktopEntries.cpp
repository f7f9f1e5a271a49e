/*
 * Scans folders for launcher files, parses each with GLib's key file reader and keeps the accepted
 * ones in a vector in reading order. Three maps lead from an id, a lower-cased window class or a
 * program name to a position in that vector. Folder order comes first and sorted path order
 * second, and in each map the first entry to claim a key keeps it. Lookups return pointers into
 * the vector, which nothing changes after construction, so they hold as long as the DesktopEntries
 * object stays in place.
 */
#include "platform/linux/desktop/DesktopEntries.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace norvane {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// A missing key, an empty value and text that is not UTF-8 all give nullopt, so callers need one
// fallback for the three.
std::optional<std::string> value(GKeyFile* file, const char* key, bool localised = false) {
    gchar* text = localised ? g_key_file_get_locale_string(file, group, key, nullptr, nullptr)
                            : g_key_file_get_string(file, group, key, nullptr);
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    if (out.empty() || !g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
    return out;
}

// Changes ASCII letters only, whatever the locale, so multi-byte UTF-8 characters pass through
// intact. The index and the lookup must both use it or their keys stop matching.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(static_cast<gchar>(c))); });
    return text;
}

bool flag(GKeyFile* file, const char* key) { return g_key_file_get_boolean(file, group, key, nullptr) == TRUE; }

struct Launch {
    std::string program;  // the file name of what runs
    std::string path;     // as written
};

// What an Exec line starts: its first word, past "env" and its assignments;
// for "flatpak run" the application id.
Launch launchOf(const std::string& exec) {
    gint argc = 0;
    gchar** argv = nullptr;
    // Unbalanced quotes or an empty line fail here and give an empty Launch; argv is not set then,
    // so there is nothing to free.
    if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return {};
    Launch out;
    int i = 0;
    auto base = [](const char* path) { return std::filesystem::path(path).filename().string(); };
    if (i < argc && base(argv[i]) == "env") {
        ++i;
        while (i < argc && (std::string_view(argv[i]).find('=') != std::string_view::npos || argv[i][0] == '-')) ++i;
    }
    if (i < argc) {
        out.path = argv[i];
        out.program = base(argv[i]);
        // "/usr/bin/flatpak run --branch=stable org.example.App" gives the program
        // "org.example.App", while path stays "/usr/bin/flatpak". If only options follow "run",
        // the program stays "flatpak".
        if (out.program == "flatpak" && i + 1 < argc && std::string_view(argv[i + 1]) == "run") {
            for (int j = i + 2; j < argc; ++j)
                if (argv[j][0] != '-') {
                    out.program = argv[j];
                    break;
                }
        }
    }
    g_strfreev(argv);
    return out;
}

// snapd's launchers run /snap/bin/<snap> or /snap/bin/<snap>.<app>.
std::optional<std::string> snapOf(const Launch& launch) {
    constexpr std::string_view bin = "/snap/bin/";
    if (!launch.path.starts_with(bin) || launch.path.size() == bin.size()) return std::nullopt;
    const auto command = launch.path.substr(bin.size());
    if (command.find('/') != std::string::npos) return std::nullopt;
    // "/snap/bin/foo.bar" gives "foo". Without a dot, find returns npos and substr takes the whole
    // command.
    return command.substr(0, command.find('.'));
}

}  // namespace

ApplicationFacts DesktopEntry::facts() const {
    return ApplicationFacts{.flatpakId = flatpakId, .snapName = snapName, .desktopFileId = id};
}

std::optional<DesktopEntry> DesktopEntries::read(const std::string& file) {
    const std::filesystem::path path(file);
    DesktopEntry entry;
    entry.id = path.stem().string();
    if (!g_utf8_validate(entry.id.data(), static_cast<gssize>(entry.id.size()), nullptr)) return std::nullopt;
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_file(keys.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    if (value(keys.get(), "Type") != "Application") return std::nullopt;
    entry.name = value(keys.get(), "Name", true).value_or(entry.id);
    entry.startupWmClass = value(keys.get(), "StartupWMClass");
    entry.flatpakId = value(keys.get(), "X-Flatpak");
    const auto launch = launchOf(value(keys.get(), "Exec").value_or(""));
    entry.program = launch.program;
    entry.snapName = value(keys.get(), "X-SnapInstanceName");
    // The explicit key wins; the Exec path is only a fallback.
    if (!entry.snapName) entry.snapName = snapOf(launch);
    entry.shown = !flag(keys.get(), "Hidden") && !flag(keys.get(), "NoDisplay");
    return entry;
}

DesktopEntries::DesktopEntries(const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // A separate error code, so one file that cannot be examined is passed over; setting
            // the loop's own code would end the scan of the folder.
            std::error_code statError;
            if (it->path().extension() == ".desktop" && it->is_regular_file(statError)) files.push_back(it->path());
        }
        // Directory order is unspecified; sorting makes it repeatable which of two entries with
        // the same window class or program wins.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            auto entry = read(path.string());
            // A file that read() rejects does not claim its id, so a later folder can still supply
            // it. A hidden entry does claim it.
            if (!entry || ids.contains(entry->id)) continue;  // an earlier folder has it
            const size_t index = entries.size();
            ids.emplace(entry->id, index);
            if (entry->startupWmClass) wmClasses.emplace(lowered(*entry->startupWmClass), index);
            if (!entry->program.empty()) programs.emplace(entry->program, index);
            // Moved last, because the maps above copy their keys out of the entry.
            entries.push_back(std::move(*entry));
        }
    }
}

const DesktopEntry* DesktopEntries::byId(const std::string& id) const {
    const auto it = ids.find(id);
    return it == ids.end() ? nullptr : &entries[it->second];
}

const DesktopEntry* DesktopEntries::byStartupWmClass(const std::string& wmClass) const {
    const auto it = wmClasses.find(lowered(wmClass));
    return it == wmClasses.end() ? nullptr : &entries[it->second];
}

const DesktopEntry* DesktopEntries::byProgram(const std::string& program) const {
    const auto it = programs.find(program);
    return it == programs.end() ? nullptr : &entries[it->second];
}

}  // namespace norvane
