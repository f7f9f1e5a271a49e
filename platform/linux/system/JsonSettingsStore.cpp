#include "platform/linux/system/JsonSettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/linux/system/XdgFolders.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads a whole file; 0, or the errno that stopped it (ENOENT: there is none).
// A folder in its place is EISDIR; anything else but a regular file (a FIFO
// that would block start-up forever, a device) is EINVAL.
int readWholeFile(const fs::path& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return error;
}

// Moves a document that does not parse out of the way under the first free
// name of "<name>.corrupt", "<name>.corrupt.1", ...: an earlier copy is never
// replaced. Nothing when it cannot be moved.
std::optional<fs::path> setAside(const fs::path& path) {
    for (int n = 0; n < 1000; ++n) {
        auto aside = path;
        aside += n == 0 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
        // link() refuses an existing name, where rename() would replace it.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (::unlink(path.c_str()) == 0) return aside;
            ::unlink(aside.c_str());
            return std::nullopt;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Temporary copies that a save killed midway left behind (".<name>.XXXXXX",
// as mkstemp makes them): one running instance per user means none of them
// is being written now.
void removeLeftTemporaries(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0) continue;
        if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid())
            ::unlink(entry.path().c_str());
    }
}

}  // namespace

JsonSettingsStore::JsonSettingsStore(fs::path file, LogSink& sink)
    : file(std::move(file)), log(sink, "com.wrenfield.app", "settings") {
    load();
}

fs::path JsonSettingsStore::defaultFile() {
    const auto base = baseDirectory("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base / "norvane" / "defaults.json";
}

void JsonSettingsStore::load() {
    if (file.empty()) {
        // No home folder: settings last until the application quits.
        readOnly = true;
        log.error("no home folder to keep settings in; changes last until the application quits");
        return;
    }
    removeLeftTemporaries(file);
    std::string text;
    if (const int error = readWholeFile(file, text)) {
        if (error == ENOENT) return;  // first start: no settings yet
        // Unreadable is not absent: a permission, a disk error or a folder in
        // its place. Writing would replace the user's file, so nothing is
        // written until a restart finds it readable.
        readOnly = true;
        log.error("settings file " + file.string() + " cannot be read (" + std::strerror(error) +
                  "); it is left as it is and changes last until the application quits");
        return;
    }
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        document = std::move(parsed);
        return;
    }
    if (const auto aside = setAside(file)) {
        log.error("settings file " + file.string() + " is unreadable; kept as " + aside->string() + ", starting empty");
        return;
    }
    readOnly = true;
    log.error(systemError("settings file " + file.string() + " is unreadable and cannot be kept aside") +
              "; it is left as it is and changes last until the application quits");
}

std::optional<Json> JsonSettingsStore::value(std::string_view key) const {
    const auto it = document.find(key);
    if (it == document.end()) return std::nullopt;
    return *it;
}

void JsonSettingsStore::setValue(std::string_view key, Json value) {
    document[std::string(key)] = std::move(value);
    save();
}

void JsonSettingsStore::removeValue(std::string_view key) {
    if (document.erase(std::string(key)) > 0) save();
}

void JsonSettingsStore::save() {
    if (readOnly) return;
    // A settings file linked from elsewhere (a dotfiles folder) stays a link:
    // the file it names is the one replaced.
    std::error_code error;
    fs::path target = file;
    if (fs::is_symlink(file, error)) {
        const auto resolved = fs::canonical(file, error);
        if (error) return log.error("cannot write settings " + file.string() + ": its link leads nowhere");
        target = resolved;
    } else if (!folderMade) {
        folderMade = makePrivateFolder(file.parent_path());
    }
    const std::string bytes = document.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
    const std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::string temporary = pattern;
    int fd = mkstemp(temporary.data());
    if (fd < 0 && errno == ENOENT && target == file) {
        // The folder went away while we ran (a user clearing their settings):
        // made again, privately, rather than losing this change.
        folderMade = makePrivateFolder(file.parent_path());
        temporary = pattern;
        fd = mkstemp(temporary.data());
    }
    if (fd < 0) return log.error(systemError("cannot write settings " + file.string()));
    const bool written = writeAll(fd, bytes) && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        errno = written ? errno : savedErrno;
        log.error(systemError("cannot write settings " + file.string()));
        unlink(temporary.c_str());
        return;
    }
    // Make the rename itself durable.
    if (const int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace norvane
