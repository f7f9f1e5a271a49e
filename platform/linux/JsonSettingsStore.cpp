#include "platform/linux/JsonSettingsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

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

}  // namespace

JsonSettingsStore::JsonSettingsStore(fs::path file, LogSink& sink)
    : file(std::move(file)), log(sink, "com.wrenfield.app", "settings") {
    load();
}

fs::path JsonSettingsStore::defaultFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "norvane" / "defaults.json";
}

void JsonSettingsStore::load() {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;  // first start: no settings yet
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        document = std::move(parsed);
        return;
    }
    auto aside = file;
    aside += ".corrupt";
    std::error_code error;
    fs::rename(file, aside, error);
    log.error("settings file " + file.string() + " is unreadable; kept as " + aside.string() + ", starting empty");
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
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const std::string bytes = document.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return log.error(systemError("cannot write settings " + file.string()));
    const bool written = writeAll(fd, bytes) && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        errno = written ? errno : savedErrno;
        log.error(systemError("cannot write settings " + file.string()));
        unlink(temporary.c_str());
        return;
    }
    // Make the rename itself durable.
    if (const int dir = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace norvane
