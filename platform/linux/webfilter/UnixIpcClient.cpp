/*
 * Holds client connections to a Unix socket, each served by a thread that connects, checks the
 * server and then moves frames both ways. The handle and the thread share a Line: the handle
 * queues a frame or sets `stopping` under the lock, then signals an eventfd to wake the thread
 * from poll(). When the thread ends for whatever reason, it marks the line stopped and reports
 * through onInvalidated, unless the handle was dropped first. The reason is empty when
 * invalidate() asked for the end.
 */
#include "platform/linux/webfilter/UnixIpcClient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/linux/system/ProcessRunning.h"
#include "platform/IpcFrame.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older headers lack it
#endif

namespace norvane {
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The pid a pidfd refers to, from its fdinfo; 0 when unknown.
pid_t pidOfPidfd(int pidfd) {
    // The kernel gives -1 here for a process that has been reaped and 0 for one outside this pid
    // namespace, so the caller accepts positive values alone.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pid:", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 4));
    return 0;
}

// readlink cuts a long path silently and adds no terminator. A completely filled buffer may
// therefore be cut and gives an empty path; `error` stays 0 in that case.
std::string executableOf(pid_t pid, int& error) {
    char buffer[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
    error = n < 0 ? errno : 0;
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string();
}

// Empty when the server satisfies the requirement, else why not.
std::string checkServer(int fd, const ServerRequirement& requirement) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return systemError("SO_PEERCRED");
    if (credentials.uid != requirement.user)
        return "the server runs as user " + std::to_string(credentials.uid) + ", not " +
               std::to_string(requirement.user);
    // Pin the process: a pidfd stays with it even if its pid is reused.
    int pidfd = -1;
    // getsockopt overwrites the length, so it is set again for the smaller value.
    length = sizeof pidfd;
    pid_t pid = credentials.pid;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
        if (const pid_t pinned = pidOfPidfd(pidfd); pinned > 0) pid = pinned;
    }
    int error = 0;
    // The link is read first and the process tested afterwards: if it still runs then, its pid
    // cannot have passed to another program during the read.
    const std::string executable = executableOf(pid, error);
    // Still the same process after reading its executable?
    const bool alive = pidfd < 0 || processRunning(pidfd);
    if (pidfd >= 0) close(pidfd);
    if (!alive) return "the server is gone";
    if (error == EACCES && requirement.user == 0 && geteuid() != 0) return {};  // see the header
    if (executable.empty()) return "the server's program cannot be read: " + std::string(std::strerror(error));
    if (executable != requirement.executable) return "the server is " + executable + ", not " + requirement.executable;
    return {};
}

// What the connection's thread and its handle share.
struct Line {
    std::string name;
    ServerRequirement requirement;
    IpcClient::Handlers handlers;
    int wake = -1;  // eventfd: something to send, or stop
    std::mutex lock;  // guards outgoing and stopping
    std::deque<std::string> outgoing;
    // Set by invalidate(), by dropping the handle or by the thread's own end; from then on send()
    // refuses messages.
    bool stopping = false;
    bool invalidated = false;  // set by invalidate(): the handler then says no reason

    ~Line() {
        if (wake >= 0) close(wake);
    }

    // The eventfd keeps a count, so a signal sent before the thread reaches poll() is not lost.
    // The result can be ignored: a full counter is readable and wakes the thread anyway.
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
    }

    // Connects, checks the server, then moves messages until either side
    // stops. Answers the reason it ended.
    std::string run() {
        if (wake < 0) return "eventfd: cannot make one";
        // Non-blocking: a server that accepts nobody cannot hold the thread.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return systemError("socket");
        std::string reason = talk(fd);
        close(fd);
        return reason;
    }

    std::string talk(int fd) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path has 108 bytes on Linux: a name of 107 fits and leaves the zeroed last byte as
        // terminator, while 108 is refused.
        if (name.size() >= sizeof address.sun_path) return name + ": name too long";
        std::memcpy(address.sun_path, name.data(), name.size());
        // A non-blocking Unix socket connects at once or fails, with EAGAIN when the server's
        // queue is full, so there is no pending connect to wait for.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return systemError(name);
        // Messages queued meanwhile stay in `outgoing`, so a refused server receives none of them.
        if (std::string refused = checkServer(fd, requirement); !refused.empty()) return refused;

        IpcFrameDecoder decoder;
        std::string pendingOut;
        for (;;) {
            {
                std::lock_guard guard(lock);
                // Stopping comes before sending: frames still queued or partly sent at that moment
                // are dropped.
                if (stopping) return {};
                while (!outgoing.empty()) {
                    pendingOut += outgoing.front();
                    outgoing.pop_front();
                }
            }
            // POLLOUT is asked for only while bytes wait. An idle socket is nearly always
            // writable, and poll() would otherwise return without pause.
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (pendingOut.empty() ? 0 : POLLOUT)), 0},
                             {wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return systemError("poll");
            }
            // Reading resets the count, or poll() would keep returning. The queue is looked at
            // after this, at the top of the loop, so a frame queued in between is still found.
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
            }
            if (fds[0].revents & POLLOUT) {
                // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a
                // SIGPIPE that could end the application.
                const ssize_t n = ::send(fd, pendingOut.data(), pendingOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return "the server closed the connection";
                if (n < 0 && errno != EAGAIN && errno != EINTR) return systemError("send");
                // The socket may take part of the bytes: of 10 with 4 sent, the last 6 wait for
                // the next round.
                if (n > 0) pendingOut.erase(0, static_cast<std::size_t>(n));
            }
            // A hang-up also leads to recv, so data the server sent before closing is read before
            // the end is reported.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno == ECONNRESET)) return "the server closed the connection";
                if (n < 0 && errno != EAGAIN && errno != EINTR) return systemError("recv");
                if (n > 0) decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                // One read may hold several messages or a fragment, so complete ones are taken
                // until none is left, and those are delivered before a malformed stream is
                // reported. The lock is not held here, so a handler may call send() or
                // invalidate().
                while (auto message = decoder.next())
                    if (handlers.onMessage) handlers.onMessage(*message);
                if (decoder.broken()) return "the server sent a malformed message";
            }
        }
    }
};

class UnixIpcClientConnection final : public IpcClientConnection {
public:
    explicit UnixIpcClientConnection(std::shared_ptr<Line> line) : line(std::move(line)) {
        // The thread owns a share of the Line and does not capture the handle, so it can outlive
        // the handle. `this->line` is needed because the parameter of the same name has been moved
        // from.
        thread = std::thread([shared = this->line] {
            const std::string reason = shared->run();
            std::function<void(const std::string&)> tell;
            bool byRequest = false;
            {
                std::lock_guard guard(shared->lock);
                shared->stopping = true;
                byRequest = shared->invalidated;
                tell = shared->handlers.onInvalidated;  // cleared when the handle was dropped
            }
            if (tell) tell(byRequest ? std::string() : reason);
        });
    }
    ~UnixIpcClientConnection() override {
        {
            std::lock_guard guard(line->lock);
            line->stopping = true;
            // Cleared under the lock the thread takes to copy it, so a handle dropped before that
            // copy gets no report.
            line->handlers.onInvalidated = nullptr;
        }
        line->signal();
        // A handler may drop the last handle on this very thread, which cannot join itself;
        // elsewhere the join means no handler runs after the destructor returns.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }

    // True means queued, not delivered. Frames leave in the order they were queued.
    bool send(const Json& message) override {
        {
            std::lock_guard guard(line->lock);
            if (line->stopping) return false;
            line->outgoing.push_back(encodeIpcFrame(message));
        }
        line->signal();
        return true;
    }

    void invalidate() override {
        {
            std::lock_guard guard(line->lock);
            // A line that has already ended keeps its own reason, and a second call changes
            // nothing.
            if (line->stopping) return;
            line->stopping = true;
            line->invalidated = true;
        }
        line->signal();
    }

private:
    std::shared_ptr<Line> line;
    std::thread thread;
};

}  // namespace

// Answers a handle even when the connection fails; the failure arrives through onInvalidated. The
// thread starts in the constructor, so a handler may run before this returns, and messages may be
// sent at once because they wait in the queue.
std::shared_ptr<IpcClientConnection> UnixIpcClient::connect(const std::string& name,
                                                           const ServerRequirement& requirement, Handlers handlers) {
    auto line = std::make_shared<Line>();
    line->name = name;
    line->requirement = requirement;
    line->handlers = std::move(handlers);
    // Non-blocking, so neither signalling nor draining the count can hold a thread. If creation
    // fails, run() ends at once with that reason.
    line->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return std::make_shared<UnixIpcClientConnection>(std::move(line));
}

}  // namespace norvane
