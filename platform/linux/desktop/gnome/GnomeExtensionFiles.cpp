/*
 * Copies the GNOME Shell extension bundled with the application into the user's extensions folder.
 * install() picks the build for the Shell's version, stops early when the installed files already
 * match, and otherwise writes a complete copy under a temporary name and renames it into place.
 * Below the data folder, work goes through folder descriptors and names relative to them, so a
 * path swapped midway for a link does not redirect it. The helpers report failure by an empty
 * result or false, and install() turns that into an error text.
 */
#include "platform/linux/desktop/gnome/GnomeExtensionFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "platform/linux/shell/BundlePaths.h"

namespace norvane {
namespace {

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    // Swapping hands the old descriptor to `other`, whose destructor closes it.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    [[nodiscard]] int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }

private:
    int fd;
};

// A folder inside `parent`, made when missing; nothing when it is a link,
// not a folder, or not this user's.
Fd ownFolder(int parent, const char* name, bool create) {
    // A folder that already exists is fine here; whether it is acceptable is decided on the opened
    // descriptor below, so the check and later use concern the same folder.
    if (create && ::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) return Fd();
    Fd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts {};
    if (!folder || ::fstat(folder.get(), &facts) != 0 || facts.st_uid != ::geteuid()) return Fd();
    return folder;
}

// Nothing when the file is missing, is a link, cannot be read or grows past 1 MiB (1u << 20 =
// 1048576 bytes).
std::optional<std::string> readAt(int folder, const char* name) {
    Fd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const auto got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > (1u << 20)) return std::nullopt;  // not ours
    }
    return text;
}

bool writeAt(int folder, const char* name, const std::string& text) {
    // O_EXCL makes an existing file a failure: the staging folder is new, so nothing should be
    // there yet.
    Fd file(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        // A write may take only part of the text, so the loop goes on with what is left.
        const auto wrote = ::write(file.get(), rest.data(), rest.size());
        if (wrote <= 0) return false;
        rest.remove_prefix(static_cast<size_t>(wrote));
    }
    // Flushed before the caller renames the folder, so that the new name does not come to stand
    // for unwritten contents.
    return ::fsync(file.get()) == 0;
}

// Removes a folder of ours and everything in it, following no link.
void removeTree(int parent, const char* name) {
    Fd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        // closedir() closes the descriptor it was given, so the listing gets a duplicate and
        // `folder` stays usable for unlinkat().
        if (DIR* listing = ::fdopendir(::dup(folder.get()))) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string child = entry->d_name;
                if (child == "." || child == "..") continue;
                // Linux answers EISDIR when a plain unlink meets a folder; only then is there a
                // tree to descend into.
                if (::unlinkat(folder.get(), child.c_str(), 0) != 0 && errno == EISDIR)
                    removeTree(folder.get(), child.c_str());
            }
            ::closedir(listing);
        }
    }
    // A link or file fails the first call, as it is no folder, and is removed itself by the
    // second; a link's target is untouched.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) ::unlinkat(parent, name, 0);
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The random number and the process id together keep two installs from choosing the same staging
// name.
std::string randomSuffix() {
    std::random_device random;
    return std::to_string(random()) + "-" + std::to_string(::getpid());
}

}  // namespace

GnomeExtensionFiles::GnomeExtensionFiles(std::filesystem::path bundle, std::filesystem::path extensionsFolder)
    : bundle(std::move(bundle)), extensions(std::move(extensionsFolder)) {}

GnomeExtensionFiles GnomeExtensionFiles::forUser() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative or empty XDG_DATA_HOME is ignored, as the XDG base directory specification asks.
    std::filesystem::path data = dataHome && *dataHome == '/' ? std::filesystem::path(dataHome)
                                                              : std::filesystem::path(home ? home : "/") / ".local/share";
    return {resourcesFolder() / "gnome-shell-extension", data / "gnome-shell" / "extensions"};
}

std::optional<std::filesystem::path> GnomeExtensionFiles::buildFor(const std::string& shellVersion) const {
    // Reads the leading digits only: "46.2" gives 46 and so "modules", "44.1" gives 44 and so
    // "imports". Text without a leading number gives 0 and so no build.
    const long major = std::strtol(shellVersion.c_str(), nullptr, 10);
    if (major >= 45) return bundle / "modules";
    if (major >= 43) return bundle / "imports";
    return std::nullopt;
}

std::optional<long> GnomeExtensionFiles::metadataVersion(const std::string& text) {
    // At most nine digits, so the value always fits a long and std::stol cannot overflow. A quoted
    // version, such as "7" in quotes, does not match.
    static const std::regex version(R"re("version"\s*:\s*([0-9]{1,9})\s*[,}])re");
    std::smatch match;
    if (!std::regex_search(text, match, version)) return std::nullopt;
    return std::stol(match[1].str());
}

std::optional<long> GnomeExtensionFiles::installedVersion() const {
    Fd folder(::open(extensions.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::nullopt;
    Fd ours = ownFolder(folder.get(), uuid, false);
    if (!ours) return std::nullopt;
    const auto metadata = readAt(ours.get(), "metadata.json");
    // A copy without its script does not count as installed, whatever its metadata says.
    if (!metadata || !readAt(ours.get(), "extension.js")) return std::nullopt;
    return metadataVersion(*metadata);
}

// Compares contents, not version numbers, so a changed file is noticed even when the version is
// the same. A missing or refused folder is simply no match.
bool GnomeExtensionFiles::installedMatches(const std::filesystem::path& build) const {
    Fd folder(::open(extensions.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd ours = folder ? ownFolder(folder.get(), uuid, false) : Fd();
    if (!ours) return false;
    // The Shell also reads files we do not ship (a stylesheet.css, schemas),
    // so one more file is a difference as well.
    const std::set<std::string> shipped{"metadata.json", "extension.js"};
    std::set<std::string> present;
    if (DIR* listing = ::fdopendir(::dup(ours.get()))) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") present.insert(name);
        }
        ::closedir(listing);
    }
    // Both sets are sorted and hold names only, so a missing file and an extra one both end here
    // before any contents are read.
    if (present != shipped) return false;
    for (const auto& name : shipped) {
        const auto installed = readAt(ours.get(), name.c_str());
        const auto bundled = readFile(build / name);
        if (!installed || !bundled || *installed != *bundled) return false;
    }
    return true;
}

GnomeExtensionFiles::Installation GnomeExtensionFiles::install(const std::string& shellVersion) const {
    Installation result;
    const auto build = buildFor(shellVersion);
    if (!build) {
        result.error = "GNOME Shell " + shellVersion + " is older than the extension serves (43)";
        return result;
    }
    const auto metadata = readFile(*build / "metadata.json");
    const auto script = readFile(*build / "extension.js");
    const auto ours = metadata ? metadataVersion(*metadata) : std::nullopt;
    // The bundled copy is checked before anything is touched in the user's folders.
    if (!metadata || !script || !ours) {
        result.error = "the application's copy of the extension is missing from " + build->string();
        return result;
    }
    if (installedMatches(*build)) {
        result.installed = true;
        return result;
    }

    // $XDG_DATA_HOME itself is the user's choice; below it, every folder is ours.
    const auto data = extensions.parent_path().parent_path();
    // The error is dropped because the open() below fails if the folder is still not there.
    std::error_code ignored;
    std::filesystem::create_directories(data, ignored);
    // Opened without O_NOFOLLOW, unlike the folders below it: the data folder may be a link.
    Fd base(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd shell = base ? ownFolder(base.get(), extensions.parent_path().filename().c_str(), true) : Fd();
    Fd folder = shell ? ownFolder(shell.get(), extensions.filename().c_str(), true) : Fd();
    if (!folder) {
        result.error = extensions.string() + " is not a folder of this user's";
        return result;
    }
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW describes the entry itself, so a link to a folder is seen as a link and
    // left alone.
    const bool present = ::fstatat(folder.get(), uuid, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && (!S_ISDIR(existing.st_mode) || existing.st_uid != ::geteuid())) {
        result.error = (extensions / uuid).string() + " is a link, a file or another user's: left as it is";
        return result;
    }

    // Staged beside its final place because a rename cannot cross file systems.
    const std::string fresh = std::string(".") + uuid + ".new-" + randomSuffix();
    if (::mkdirat(folder.get(), fresh.c_str(), 0755) != 0) {
        result.error = "cannot write in " + extensions.string();
        return result;
    }
    Fd staged = ownFolder(folder.get(), fresh.c_str(), false);
    if (!staged || !writeAt(staged.get(), "metadata.json", *metadata) ||
        !writeAt(staged.get(), "extension.js", *script)) {
        removeTree(folder.get(), fresh.c_str());
        result.error = "cannot write the extension into " + extensions.string();
        return result;
    }
    // One rename puts the whole new copy in place: the Shell never reads half.
    const unsigned flags = present ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    // With a copy present, the exchange swaps the two names, leaving the old copy under `fresh`.
    // Without one, RENAME_NOREPLACE fails if something has taken the name since the check above,
    // instead of replacing it.
    if (::renameat2(folder.get(), fresh.c_str(), folder.get(), uuid, flags) != 0) {
        removeTree(folder.get(), fresh.c_str());
        result.error = "cannot put the extension in place in " + extensions.string();
        return result;
    }
    if (present) removeTree(folder.get(), fresh.c_str());  // the old copy, now under the staging name
    ::fsync(folder.get());
    // `changed` is set only here; the early return for a matching copy sets `installed` alone, so
    // a caller can tell the two apart.
    result.installed = true;
    result.changed = true;
    return result;
}

}  // namespace norvane
