#include "platform/linux/filter/InotifyConfigurationSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/filter/ReloadSchedule.h"

namespace norvane {
namespace {

constexpr std::uint32_t topEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t userEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr mode_t writableByOthers = S_IWGRP | S_IWOTH;

// Owns a descriptor.
struct Fd {
    int fd = -1;
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int next = -1) {
        if (fd >= 0) close(fd);
        fd = next;
    }
};

std::string fileName(UserId user) { return std::to_string(user) + ".json"; }

// A watch on exactly the directory that was opened and checked, not on
// whatever the path names by now.
int watchOpened(int inotifyFd, int dirFd, std::uint32_t events) {
    return inotify_add_watch(inotifyFd, ("/proc/self/fd/" + std::to_string(dirFd)).c_str(), events);
}

class Watch final : public Observation {
public:
    using OnChange = std::function<void(UserId, std::optional<std::string>)>;

    Watch(const InotifyConfigurationSource& source, std::string folder, OnChange onChange, const Logger& log,
          std::chrono::milliseconds retryEvery, std::chrono::milliseconds reloadEvery)
        : source(source), folder(std::move(folder)), onChange(std::move(onChange)), log(log), retryEvery(retryEvery),
          schedule(reloadEvery) {
        inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (inotifyFd < 0 || stopFd < 0) {
            log.error("cannot watch " + this->folder + ": " + std::strerror(errno));
            return;
        }
        // Everything, the first reading included, happens on the thread: a
        // large configuration never holds up the filter's start.
        thread = std::thread([this] { run(); });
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
    // (Re)opens the top folder and reads every user in it; users no longer
    // there lose their configuration.
    void setUp() {
        for (const auto& [wd, user] : userWatches) inotify_rm_watch(inotifyFd, wd);
        userWatches.clear();
        if (topWatch >= 0) inotify_rm_watch(inotifyFd, topWatch);
        topWatch = -1;
        top.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::string reason;
        if (top.fd < 0) {
            reason = std::string("cannot open: ") + std::strerror(errno);
        } else if (!InotifyConfigurationSource::trustedTop(top.fd, reason)) {
            top.reset();
        } else if ((topWatch = watchOpened(inotifyFd, top.fd, topEvents)) < 0) {
            reason = std::string("cannot watch: ") + std::strerror(errno);
            top.reset();
        }
        // One error per state, not one per retry.
        if (!reason.empty() && reason != lastTopProblem) log.error("no rules read from " + folder + ": " + reason);
        lastTopProblem = reason;

        std::set<UserId> present;
        if (top.fd >= 0) {
            const int listing = dup(top.fd);
            if (DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr) {
                while (const dirent* entry = readdir(dir))
                    if (auto user = InotifyConfigurationSource::userOf(entry->d_name)) present.insert(*user);
                closedir(dir);
            } else if (listing >= 0) {
                close(listing);
            }
        }
        for (const UserId user : std::set(known))
            if (!present.contains(user)) readWhenDue(user);
        // Smallest file first: the users with small rules are not kept
        // waiting behind one with a large file.
        std::vector<std::pair<off_t, UserId>> bySize;
        for (const UserId user : present) {
            struct stat info {};
            const std::string file = std::to_string(user) + "/" + fileName(user);
            const bool found = fstatat(top.fd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            bySize.emplace_back(found ? info.st_size : 0, user);
        }
        std::sort(bySize.begin(), bySize.end());
        for (const auto& [size, user] : bySize) readWhenDue(user);
        if (source.onAllRead) source.onAllRead();
    }

    // Read now, or once the user's pace allows (the reading then sees the
    // latest file).
    void readWhenDue(UserId user) {
        if (schedule.changed(user, std::chrono::steady_clock::now())) load(user);
    }

    // How long poll may wait: for the next postponed reading, and for another
    // look at a top folder that was missing. -1: for events only.
    int pollTimeout() const {
        std::optional<std::chrono::milliseconds> wait;
        if (top.fd < 0) wait = retryEvery;
        if (const auto next = schedule.next()) {
            // Rounded up, so that the reading is due when poll returns.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
            const auto untilDue = std::max(left, std::chrono::milliseconds(0));
            wait = wait ? std::min(*wait, untilDue) : untilDue;
        }
        return wait ? static_cast<int>(wait->count()) : -1;
    }

    void load(UserId user) {
        std::optional<std::string> configuration;
        if (top.fd >= 0) {
            watchUser(user);
            configuration = source.read(top.fd, user);
        }
        if (configuration) known.insert(user);
        else if (!known.erase(user)) return;  // nothing before, nothing now
        onChange(user, std::move(configuration));
    }

    void watchUser(UserId user) {
        const Fd dir(openat(top.fd, std::to_string(user).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.fd < 0) return;
        const int wd = watchOpened(inotifyFd, dir.fd, userEvents);
        if (wd < 0) return;
        for (auto it = userWatches.begin(); it != userWatches.end();) {
            // The user's folder was replaced: the old one's watch goes.
            if (it->second == user && it->first != wd) {
                inotify_rm_watch(inotifyFd, it->first);
                it = userWatches.erase(it);
            } else {
                ++it;
            }
        }
        userWatches[wd] = user;
    }

    void run() {
        setUp();
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            for (const UserId user : schedule.due(std::chrono::steady_clock::now())) load(user);
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            const int ready = poll(fds, 2, pollTimeout());
            if (ready < 0) {
                if (errno == EINTR) continue;
                log.error(std::string("cannot watch ") + folder + ": " + std::strerror(errno));
                return;
            }
            if (fds[0].revents) return;
            if (ready == 0) {
                // The top folder was missing or not trusted: look again.
                if (top.fd < 0) setUp();
                continue;
            }
            std::set<UserId> changed;
            bool again = false;
            for (;;) {
                const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    // Events were lost: every user may have changed.
                    if (event->mask & IN_Q_OVERFLOW) again = true;
                    if (event->wd == topWatch) {
                        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) again = true;
                        else if (event->len == 0) again = true;  // the folder's own owner or mode changed
                        else if (auto user = InotifyConfigurationSource::userOf(event->name)) changed.insert(*user);
                        continue;
                    }
                    const auto watched = userWatches.find(event->wd);
                    if (watched == userWatches.end()) continue;
                    const UserId user = watched->second;
                    if (event->mask & IN_IGNORED) userWatches.erase(watched);
                    if (event->len == 0 || std::string_view(event->name) == fileName(user)) changed.insert(user);
                }
            }
            if (again) {
                setUp();
                continue;
            }
            for (const UserId user : changed) readWhenDue(user);
        }
    }

    const InotifyConfigurationSource& source;
    std::string folder;
    OnChange onChange;
    const Logger& log;
    std::chrono::milliseconds retryEvery;
    // The thread's, once it runs.
    ReloadSchedule schedule;
    Fd top;
    int topWatch = -1;
    std::map<int, UserId> userWatches;
    std::set<UserId> known;  // users whose last reported configuration was not nothing
    std::string lastTopProblem;
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread thread;
};

}  // namespace

InotifyConfigurationSource::InotifyConfigurationSource(std::string folder, LogSink& log,
                                                       std::chrono::milliseconds retryEvery,
                                                       std::chrono::milliseconds reloadEvery)
    : folder(std::move(folder)), filterLog(log, "com.wrenfield.app.WebFilter", "filter"), retryEvery(retryEvery),
      reloadEvery(reloadEvery) {}

std::unique_ptr<Observation> InotifyConfigurationSource::observe(
    std::function<void(UserId, std::optional<std::string>)> onChange) {
    return std::make_unique<Watch>(*this, folder, std::move(onChange), filterLog, retryEvery, reloadEvery);
}

std::optional<UserId> InotifyConfigurationSource::userOf(std::string_view name) {
    if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
    UserId user = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), user);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return user;
}

std::set<UserId> InotifyConfigurationSource::usersWithFolders(const std::string& folder) {
    std::set<UserId> users;
    const Fd top(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string reason;
    if (top.fd < 0 || !trustedTop(top.fd, reason)) return users;
    const int listing = dup(top.fd);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return users;
    }
    while (const dirent* entry = readdir(dir))
        if (auto user = userOf(entry->d_name)) users.insert(*user);
    closedir(dir);
    return users;
}

bool InotifyConfigurationSource::trustedTop(int folderFd, std::string& reason) {
    struct stat info {};
    if (fstat(folderFd, &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != 0 || (info.st_mode & writableByOthers)) {
        reason = "not a directory owned by root and writable only by it";
        return false;
    }
    return true;
}

std::optional<std::string> InotifyConfigurationSource::read(int topFd, UserId user) const {
    const std::string name = std::to_string(user);
    const std::string path = folder + "/" + name + "/" + fileName(user);
    const Fd dir(openat(topFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) {
        if (errno != ENOENT) filterLog.error("ignoring " + folder + "/" + name + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(dir.fd, &info) != 0 || info.st_uid != user || (info.st_mode & writableByOthers)) {
        filterLog.error("ignoring " + folder + "/" + name + ": not a folder of user " + name +
                        " writable only by that user");
        return std::nullopt;
    }
    const Fd file(openat(dir.fd, fileName(user).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) {
        if (errno != ENOENT) filterLog.error("ignoring " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (fstat(file.fd, &info) != 0) {
        filterLog.error("ignoring " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_nlink != 1 || (info.st_mode & writableByOthers)) {
        filterLog.error("ignoring " + path + ": not a regular file owned by user " + name +
                        " with one link, writable only by that user");
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > maxFileBytes) {
        filterLog.error("ignoring " + path + ": larger than " + std::to_string(maxFileBytes) + " bytes");
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

}  // namespace norvane
