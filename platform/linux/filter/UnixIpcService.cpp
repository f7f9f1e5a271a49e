#include "platform/linux/filter/UnixIpcService.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/system/ProcessRunning.h"
#include "platform/IpcFrame.h"

namespace norvane {
namespace {

#ifndef SO_PEERPIDFD
constexpr int SO_PEERPIDFD = 77;
#endif

using Clock = std::chrono::steady_clock;

// Output a slow peer has not read yet, beyond which messages are dropped.
constexpr std::size_t maxQueuedOutput = 1 << 20;

// Room for every peer the limits could keep, connecting at once, besides
// those being accepted: a burst within the limits never meets a full backlog.
int backlogFor(const UnixIpcService::Limits& limits) {
    return static_cast<int>(std::clamp<std::size_t>(limits.connections + limits.connectionsPerUser, 16, 4096));
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string executableOf(pid_t pid) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    // An application upgraded while it runs still runs the file that was replaced.
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    return path;
}

// The executable of the process that connected `fd`, or empty when it cannot
// be told for certain. The pidfd names that very process (taken by the kernel
// at connect time where it can, SO_PEERPIDFD since Linux 6.5); the process
// still running after its executable was read proves the pid was not reused
// in between.
std::string peerExecutable(int fd, pid_t pid) {
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0 || pidfd < 0)
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return {};
    std::string executable = executableOf(pid);
    const bool stillRunning = processRunning(pidfd);
    ::close(pidfd);
    return stillRunning ? executable : std::string();
}

void wake(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(eventFd, &one, sizeof one);
}

class UnixIpcConnection final : public IpcConnection {
public:
    UnixIpcConnection(int fd, int wakeFd, uid_t user, Clock::time_point accepted)
        : user(user), fd(fd), wakeFd(wakeFd), accepted(accepted) {
        peerUser = user;
    }
    ~UnixIpcConnection() override { closeSocket(); }

    bool send(const Json& message) override {
        const std::string frame = encodeIpcFrame(message);
        std::lock_guard guard(lock);
        if (fd < 0 || closing) return false;
        if (output.size() + frame.size() > maxQueuedOutput) return false;
        output += frame;
        flushLocked();
        if (!output.empty()) wake(wakeFd);  // the listener's thread waits for room
        return true;
    }

    void invalidate() override {
        {
            std::lock_guard guard(lock);
            if (fd < 0 || closing) return;
            closing = true;
        }
        wake(wakeFd);
    }

    // The listener's thread only, from here on.
    [[nodiscard]] int socket() const { return fd; }
    bool wantsOutput() {
        std::lock_guard guard(lock);
        return !output.empty();
    }
    bool flush() {
        std::lock_guard guard(lock);
        return flushLocked();
    }
    bool isClosing() {
        std::lock_guard guard(lock);
        return closing;
    }
    // False when the peer is gone or broke the stream.
    bool readMessages() {
        char buffer[16384];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (auto message = decoder.next()) {
            spoke = true;
            if (onMessage) onMessage(*message);
        }
        return !decoder.broken();
    }
    // A peer that has not sent one whole message by then is closed.
    [[nodiscard]] std::optional<Clock::time_point> silenceDeadline(Clock::duration allowed) const {
        if (spoke) return std::nullopt;
        return accepted + allowed;
    }
    const uid_t user;
    void closeSocket() {
        std::lock_guard guard(lock);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

private:
    // False on a broken socket.
    bool flushLocked() {
        while (!output.empty() && fd >= 0) {
            const ssize_t n = ::send(fd, output.data(), output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EINTR;
            output.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::mutex lock;  // guards fd, output and closing
    int fd;
    int wakeFd;
    std::string output;
    bool closing = false;
    IpcFrameDecoder decoder;  // the listener's thread only
    Clock::time_point accepted;
    bool spoke = false;  // the listener's thread only
};

class UnixIpcListener final : public IpcListener {
public:
    UnixIpcListener(int listenFd, int wakeFd, std::string path, PeerRequirement requirement,
                    std::function<void(std::shared_ptr<IpcConnection>)> onConnection, Logger log,
                    UnixIpcService::Limits limits)
        : listenFd(listenFd), wakeFd(wakeFd), path(std::move(path)), requirement(std::move(requirement)),
          onConnection(std::move(onConnection)), ipcLog(std::move(log)), limits(limits) {
        spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        thread = std::thread([this] { run(); });
    }

    ~UnixIpcListener() override {
        stopping = true;
        wake(wakeFd);
        thread.join();
        for (auto& connection : connections) finish(*connection);
        ::close(listenFd);
        ::close(wakeFd);
        if (spareFd >= 0) ::close(spareFd);
        ::unlink(path.c_str());
    }

private:
    void run() {
        while (!stopping) {
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            std::optional<Clock::time_point> wakeAt;
            for (auto& c : connections) {
                fds.push_back({c->socket(), static_cast<short>(POLLIN | (c->wantsOutput() ? POLLOUT : 0)), 0});
                if (const auto deadline = c->silenceDeadline(limits.firstMessageWithin))
                    wakeAt = wakeAt ? std::min(*wakeAt, *deadline) : *deadline;
            }
            if (acceptPausedUntil) {
                fds[1].events = 0;
                wakeAt = wakeAt ? std::min(*wakeAt, *acceptPausedUntil) : *acceptPausedUntil;
            }
            int timeout = -1;
            if (wakeAt) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
            }
            if (poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                ipcLog.error(systemError("poll"));
                return;
            }
            if (fds[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] const auto n = read(wakeFd, &count, sizeof count);
            }
            const auto now = Clock::now();
            if (acceptPausedUntil && now >= *acceptPausedUntil) acceptPausedUntil.reset();
            const std::size_t polled = connections.size();
            if (fds[1].revents & POLLIN) acceptPeers(now);
            std::vector<std::shared_ptr<UnixIpcConnection>> kept;
            for (std::size_t i = 0; i < polled; ++i) {
                auto& c = connections[i];
                const short events = fds[i + 2].revents;
                const auto deadline = c->silenceDeadline(limits.firstMessageWithin);
                bool alive = !c->isClosing() && !(deadline && now >= *deadline);
                if (alive && events & POLLOUT) alive = c->flush();
                if (alive && events & (POLLIN | POLLHUP | POLLERR)) alive = c->readMessages();
                if (alive) kept.push_back(c);
                else finish(*c);
            }
            // Connections accepted in this turn were appended after the polled ones.
            for (std::size_t i = polled; i < connections.size(); ++i) kept.push_back(connections[i]);
            connections = std::move(kept);
        }
    }

    // Every pending peer, not one per turn: a user connecting in a loop would
    // otherwise keep the backlog full and the application's own connects
    // would fail. At most as many as the limits could keep, per turn, so
    // the connections already open are read in between.
    void acceptPeers(Clock::time_point now) {
        for (std::size_t i = 0; i < limits.connections + limits.connectionsPerUser; ++i)
            if (!acceptPeer(now)) return;
    }

    // False when no peer is left to accept (or accepting must pause).
    bool acceptPeer(Clock::time_point now) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int failure = errno;
            if (failure == EMFILE || failure == ENFILE) refuseWithoutDescriptors(now);
            return failure == EINTR || failure == ECONNABORTED;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
            ::close(fd);
            return true;
        }
        std::size_t ofUser = 0;
        for (const auto& c : connections) ofUser += c->user == peer.uid;
        if (connections.size() >= limits.connections || ofUser >= limits.connectionsPerUser) {
            ipcLog.debug("refused peer " + std::to_string(peer.pid) + ": too many connections");
            ::close(fd);
            return true;
        }
        const std::string executable = peerExecutable(fd, peer.pid);
        if (requirement.executable.empty() || executable != requirement.executable) {
            // A refused peer gets no service: nothing of it is read.
            ipcLog.debug("refused peer " + std::to_string(peer.pid) + " running " + executable);
            ::close(fd);
            return true;
        }
        auto connection = std::make_shared<UnixIpcConnection>(fd, wakeFd, peer.uid, now);
        onConnection(connection);
        connections.push_back(std::move(connection));
        return true;
    }

    // Out of descriptors, the pending peer would wake every poll at once for
    // ever: accept it on the spare descriptor and close it, then pause
    // accepting for a moment.
    void refuseWithoutDescriptors(Clock::time_point now) {
        if (spareFd >= 0) {
            ::close(spareFd);
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
            spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        if (spareFd < 0) acceptPausedUntil = now + std::chrono::seconds(1);
        ipcLog.error(systemError("accept"));
    }

    static void finish(UnixIpcConnection& connection) {
        connection.closeSocket();
        if (auto handler = std::move(connection.onInvalidated)) handler();
        connection.onMessage = nullptr;
    }

    int listenFd;
    int wakeFd;
    std::string path;
    PeerRequirement requirement;
    std::function<void(std::shared_ptr<IpcConnection>)> onConnection;
    Logger ipcLog;
    UnixIpcService::Limits limits;
    int spareFd = -1;  // given up to accept a peer when out of descriptors
    std::optional<Clock::time_point> acceptPausedUntil;
    std::vector<std::shared_ptr<UnixIpcConnection>> connections;  // the thread's, then the destructor's
    std::atomic<bool> stopping{false};
    std::thread thread;
};

}  // namespace

UnixIpcService::UnixIpcService(LogSink& log, Limits limits)
    : ipcLog(log, "com.wrenfield.app.WebFilter", "ipc"), limits(limits) {}

std::unique_ptr<IpcListener> UnixIpcService::listen(const std::string& name, const PeerRequirement& requirement,
                                                     std::function<void(std::shared_ptr<IpcConnection>)> onConnection,
                                                     std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        error = "socket path empty or too long: " + name;
        return nullptr;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    struct stat existing {};
    if (lstat(name.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = "not a socket: " + name;
            return nullptr;
        }
        ::unlink(name.c_str());  // left by an earlier run
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = systemError("socket");
        return nullptr;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || chmod(name.c_str(), 0666) != 0 ||
        ::listen(fd, backlogFor(limits)) != 0) {
        error = systemError(name.c_str());
        ::close(fd);
        return nullptr;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        error = systemError("eventfd");
        ::close(fd);
        ::unlink(name.c_str());
        return nullptr;
    }
    return std::make_unique<UnixIpcListener>(fd, wakeFd, name, requirement, std::move(onConnection), ipcLog, limits);
}

}  // namespace norvane
