#include "platform/linux/filter/UnixIpcService.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/IpcFrame.h"

namespace norvane {
namespace {

// Output a slow peer has not read yet, beyond which messages are dropped.
constexpr std::size_t maxQueuedOutput = 1 << 20;

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string executableOf(pid_t pid) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

void wake(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(eventFd, &one, sizeof one);
}

class UnixIpcConnection final : public IpcConnection {
public:
    UnixIpcConnection(int fd, int wakeFd) : fd(fd), wakeFd(wakeFd) {}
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
        while (auto message = decoder.next())
            if (onMessage) onMessage(*message);
        return !decoder.broken();
    }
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
};

class UnixIpcListener final : public IpcListener {
public:
    UnixIpcListener(int listenFd, int wakeFd, std::string path, PeerRequirement requirement,
                    std::function<void(std::shared_ptr<IpcConnection>)> onConnection, Logger log)
        : listenFd(listenFd), wakeFd(wakeFd), path(std::move(path)), requirement(std::move(requirement)),
          onConnection(std::move(onConnection)), ipcLog(std::move(log)) {
        thread = std::thread([this] { run(); });
    }

    ~UnixIpcListener() override {
        stopping = true;
        wake(wakeFd);
        thread.join();
        for (auto& connection : connections) finish(*connection);
        ::close(listenFd);
        ::close(wakeFd);
        ::unlink(path.c_str());
    }

private:
    void run() {
        while (!stopping) {
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            for (auto& c : connections)
                fds.push_back({c->socket(), static_cast<short>(POLLIN | (c->wantsOutput() ? POLLOUT : 0)), 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                ipcLog.error(systemError("poll"));
                return;
            }
            if (fds[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] const auto n = read(wakeFd, &count, sizeof count);
            }
            const std::size_t polled = connections.size();
            if (fds[1].revents & POLLIN) acceptPeer();
            std::vector<std::shared_ptr<UnixIpcConnection>> kept;
            for (std::size_t i = 0; i < polled; ++i) {
                auto& c = connections[i];
                const short events = fds[i + 2].revents;
                bool alive = !c->isClosing();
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

    void acceptPeer() {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
            ::close(fd);
            return;
        }
        const std::string executable = executableOf(peer.pid);
        if (requirement.executable.empty() || executable != requirement.executable) {
            // A refused peer gets no service: nothing of it is read.
            ipcLog.debug("refused peer " + std::to_string(peer.pid) + " running " + executable);
            ::close(fd);
            return;
        }
        auto connection = std::make_shared<UnixIpcConnection>(fd, wakeFd);
        onConnection(connection);
        connections.push_back(std::move(connection));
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
    std::vector<std::shared_ptr<UnixIpcConnection>> connections;  // the thread's, then the destructor's
    std::atomic<bool> stopping{false};
    std::thread thread;
};

}  // namespace

UnixIpcService::UnixIpcService(LogSink& log) : ipcLog(log, "com.wrenfield.app.WebFilter", "ipc") {}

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
        ::listen(fd, 16) != 0) {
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
    return std::make_unique<UnixIpcListener>(fd, wakeFd, name, requirement, std::move(onConnection), ipcLog);
}

}  // namespace norvane
