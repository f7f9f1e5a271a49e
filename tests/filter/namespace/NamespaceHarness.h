#pragma once
// What the filter's namespace tests and benchmarks share: running programs
// without a shell, a network namespace of the process's own, a local HTTP
// server, and norvane-webfilter started from a bundle folder with a manifest.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Json.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"

extern char** environ;

namespace norvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t httpPort = 8080;
constexpr std::uint16_t tlsPort = 8443;

struct Finished {
    int exitCode = -1;
    std::string output;
};

// Runs a program (no shell) and collects its standard output.
inline Finished run(std::vector<std::string> argv, const std::string& stderrFile = "/dev/null") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Finished result;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(out[0]);
    return result;
}

inline pid_t start(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment, const std::string& log) {
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void stop(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A port accepts connections: the server is up. Bounded by a deadline.
inline bool waitForPort(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) return true;
        poll(nullptr, 0, 10);  // the server is still starting
    }
    return false;
}

// Binds a socket to the loopback address (::1 only, when `ipv6`) and `port`.
inline bool bindLoopback(int fd, std::uint16_t port, bool ipv6 = false) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// An HTTP/1.1 server on 127.0.0.1 that answers every request with "ok", one
// thread per connection: a blocked client's half-open connection holds up
// nobody else.
class HttpServer {
public:
    // On 127.0.0.1, or on ::1 when `ipv6`.
    explicit HttpServer(bool ipv6 = false) {
        listenFd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bindLoopback(listenFd, httpPort, ipv6);
        listen(listenFd, 64);
        acceptor = std::thread([this] { acceptAll(); });
    }
    ~HttpServer() {
        shutdown(listenFd, SHUT_RDWR);
        acceptor.join();
        {
            std::lock_guard guard(lock);
            for (const int fd : open) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections) t.join();
        close(listenFd);
    }

private:
    void acceptAll() {
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard guard(lock);
            open.push_back(fd);
            connections.emplace_back([this, fd] { answer(fd); });
        }
    }
    void answer(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        std::lock_guard guard(lock);
        std::erase(open, fd);
        close(fd);
    }

    int listenFd = -1;
    std::thread acceptor;
    std::mutex lock;  // guards open and connections
    std::vector<int> open;
    std::vector<std::thread> connections;
};

// Moves this process into a network namespace of its own with loopback up.
// Call before any thread exists, so that every thread and child is inside.
// The reason when it cannot, else empty.
inline std::string enterNetworkNamespace() {
    if (geteuid() != 0) return "needs root to make a network namespace";
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    if (run({"ip", "link", "set", "lo", "up"}).exitCode != 0) return "cannot bring up loopback in the namespace";
    return {};
}

// Saves `user`'s rules the way the installer and the application do: a folder
// of the user's own under the root-owned configuration folder, the file
// written whole and renamed into place.
inline bool saveRules(const fs::path& configuration, UserId user, const Json& rules) {
    const fs::path dir = configuration / std::to_string(user);
    fs::create_directories(dir);
    if (chown(dir.c_str(), user, user) != 0 || chmod(dir.c_str(), 0700) != 0) return false;
    const fs::path temporary = dir / ".saving";
    std::ofstream(temporary) << savedFilterConfiguration(rules).dump();
    if (chown(temporary.c_str(), user, user) != 0 || chmod(temporary.c_str(), 0600) != 0) return false;
    fs::rename(temporary, dir / (std::to_string(user) + ".json"));
    return true;
}

// norvane-webfilter installed into `folder`/bundle with a manifest naming
// `folder`/filter.sock, `folder`/config and this process's executable as the
// application. start() saves root's rules and returns once the filter says
// it is ready (sd_notify) and has read them, or -1.
class WebFilterProcess {
public:
    WebFilterProcess(const fs::path& program, fs::path folder) : folder(std::move(folder)) {
        fs::create_directories(configuration());
        chmod(configuration().c_str(), 0755);
        fs::create_directories(this->folder / "bundle");
        // Copied beside it and renamed over it: the program of a filter just
        // killed can stay busy for a moment (a child it was starting shares
        // its memory until that child runs its own program), and writing into
        // a busy program fails ("Text file busy"). A rename never writes into it.
        const fs::path copying = this->folder / "bundle/.norvane-webfilter.copying";
        fs::copy_file(program, copying, fs::copy_options::overwrite_existing);
        fs::rename(copying, this->folder / "bundle/norvane-webfilter");
        const Json manifest = {
            {"NetworkExtension", {{"NEMachServiceName", socketPath()}}},
            {"NorvaneWebFilter",
             {{"applicationExecutable", fs::read_symlink("/proc/self/exe").string()},
              {"configurationFolder", configuration().string()},
              {"queue", 7300}}}};
        std::ofstream(this->folder / "bundle/norvane-webfilter.json") << manifest.dump();
    }
    ~WebFilterProcess() {
        stop(pid);
        if (notify >= 0) close(notify);
    }

    [[nodiscard]] std::string socketPath() const { return (folder / "filter.sock").string(); }
    [[nodiscard]] std::string logPath() const { return (folder / "filter.log").string(); }
    [[nodiscard]] fs::path configuration() const { return folder / "config"; }

    // `rules` are root's (the test's own flows).
    pid_t start(const Json& rules, std::vector<std::string> environment = {}) {
        if (!saveRules(configuration(), 0, rules)) return -1;
        const std::string notifyPath = (folder / "notify").string();
        if (notify >= 0) close(notify);
        notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
        unlink(notifyPath.c_str());
        if (bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
        const std::size_t readBefore = logCount("rules: ");
        environment.push_back("NOTIFY_SOCKET=" + notifyPath);
        pid = test::start({(folder / "bundle/norvane-webfilter").string()}, environment, logPath());
        // Ready once the queue is bound and the packet rules are in place; the
        // rules themselves are read on a thread of their own, just after.
        if (pid <= 0 || !waitForNotification("READY=1") || !waitForLog("rules: ", readBefore + 1))
            stop(pid);
        return pid;
    }

    // The next notification holding `text`, within `within`.
    bool waitForNotification(const std::string& text, std::chrono::milliseconds within = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{notify, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char message[256] = {};
            const ssize_t n = recv(notify, message, sizeof message - 1, 0);
            if (n > 0 && std::string(message).find(text) != std::string::npos) return true;
        }
    }

    // How many lines of the filter's log hold `text`.
    [[nodiscard]] std::size_t logCount(const std::string& text) const {
        std::ifstream in(logPath());
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
        return count;
    }
    // Waits (bounded) until the log holds `text` at least `count` times.
    bool waitForLog(const std::string& text, std::size_t count = 1, std::chrono::milliseconds within = 15s) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (logCount(text) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            poll(nullptr, 0, 20);  // the filter writes its log on its own time
        }
        return true;
    }

    pid_t pid = -1;

private:
    fs::path folder;
    int notify = -1;
};

}  // namespace norvane::test
