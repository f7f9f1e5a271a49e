#include "platform/linux/filter/InotifyConfigurationSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <thread>

namespace norvane {
namespace {

constexpr std::string_view suffix = ".json";
constexpr std::uint32_t watchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_ONLYDIR;

std::set<UserId> usersInFolder(const std::string& folder) {
    std::set<UserId> users;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return users;
    while (const dirent* entry = readdir(dir))
        if (auto user = InotifyConfigurationSource::userOf(entry->d_name)) users.insert(*user);
    closedir(dir);
    return users;
}

class Watch final : public Observation {
public:
    using OnChange = std::function<void(UserId, std::optional<std::string>)>;

    Watch(const InotifyConfigurationSource& source, std::string folder, OnChange onChange, const Logger& log)
        : source(source), folder(std::move(folder)), onChange(std::move(onChange)), log(log) {
        inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Watch before the first reading, so no change falls between the two.
        if (inotifyFd < 0 || inotify_add_watch(inotifyFd, this->folder.c_str(), watchedEvents) < 0)
            log.error("cannot watch " + this->folder + ": " + std::strerror(errno));
        for (const UserId user : usersInFolder(this->folder)) load(user);
        if (inotifyFd >= 0 && stopFd >= 0) thread = std::thread([this] { run(); });
    }

    ~Watch() override {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto n = write(stopFd, &one, sizeof one);
            thread.join();
        }
        if (inotifyFd >= 0) close(inotifyFd);
        if (stopFd >= 0) close(stopFd);
    }

private:
    void load(UserId user) {
        known.insert(user);
        onChange(user, source.read(user));
    }

    void run() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            std::set<UserId> changed;
            bool rescan = false;
            for (;;) {
                const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->mask & IN_Q_OVERFLOW) rescan = true;
                    if (event->len > 0)
                        if (auto user = InotifyConfigurationSource::userOf(event->name)) changed.insert(*user);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            // Events were lost: every user may have changed.
            if (rescan) {
                changed.insert(known.begin(), known.end());
                for (const UserId user : usersInFolder(folder)) changed.insert(user);
            }
            for (const UserId user : changed) load(user);
        }
    }

    const InotifyConfigurationSource& source;
    std::string folder;
    OnChange onChange;
    const Logger& log;
    std::set<UserId> known;
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread thread;
};

}  // namespace

InotifyConfigurationSource::InotifyConfigurationSource(std::string folder, LogSink& log)
    : folder(std::move(folder)), filterLog(log, "com.wrenfield.app.WebFilter", "filter") {}

std::unique_ptr<Observation> InotifyConfigurationSource::observe(
    std::function<void(UserId, std::optional<std::string>)> onChange) {
    return std::make_unique<Watch>(*this, folder, std::move(onChange), filterLog);
}

std::optional<UserId> InotifyConfigurationSource::userOf(std::string_view name) {
    if (!name.ends_with(suffix)) return std::nullopt;
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    UserId user = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), user);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return user;
}

std::optional<std::string> InotifyConfigurationSource::read(UserId user) const {
    const std::string path = folder + "/" + std::to_string(user) + std::string(suffix);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) filterLog.error("ignoring " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    bool trusted = false;
    if (fstat(fd, &info) != 0) {
        filterLog.error("ignoring " + path + ": " + std::strerror(errno));
    } else if (!S_ISREG(info.st_mode) || info.st_uid != user) {
        filterLog.error("ignoring " + path + ": not a regular file owned by user " + std::to_string(user));
    } else if (static_cast<std::size_t>(info.st_size) > maxFileBytes) {
        filterLog.error("ignoring " + path + ": larger than " + std::to_string(maxFileBytes) + " bytes");
    } else {
        trusted = true;
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    if (!trusted) return std::nullopt;
    return text;
}

}  // namespace norvane
