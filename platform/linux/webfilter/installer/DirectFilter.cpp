#include "platform/linux/webfilter/installer/DirectFilter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InheritedState.h"
#include "platform/linux/webfilter/installer/InstallRecord.h"
#include "platform/linux/webfilter/installer/RootFiles.h"

namespace norvane::installer {

namespace {

constexpr const char* program = "norvane-webfilter";

// Waits up to `milliseconds` for the process behind `pidfd` to end.
bool ended(int pidfd, int milliseconds) {
    pollfd gone{pidfd, POLLIN, 0};
    return poll(&gone, 1, milliseconds) > 0;
}

}  // namespace

bool listeningAt(const fs::path& path) {
    // Asked by connecting, not by reading the kernel's socket table: a path in
    // that table is only text, and a user can bind the same text in a mount
    // namespace of their own (or put a line break in a socket's name). A
    // connection reaches exactly the socket file this process sees. A full
    // backlog (EAGAIN) still means someone listens; the filter drops a peer
    // that says nothing.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    const bool answered = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                          errno == EAGAIN || errno == EINPROGRESS;
    close(probe);
    return answered;
}

std::optional<DirectFilter::Running> DirectFilter::running() const {
    std::ifstream in(folder / (std::string(program) + ".pid"));
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return std::nullopt;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) return std::nullopt;
    // Checked after the pidfd is held: the process it names cannot change now.
    char buffer[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    const std::string executable = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    const std::string ours = (folder / program).string();
    if (executable != ours && executable != ours + " (deleted)") {  // some other process has that pid now
        close(pidfd);
        return std::nullopt;
    }
    return Running{pidfd, pid};
}

void DirectFilter::end(Running filter, Ending how) {
    if (how == Ending::asked) {
        syscall(SYS_pidfd_send_signal, filter.pidfd, SIGTERM, nullptr, 0);
        if (ended(filter.pidfd, 10000)) {
            close(filter.pidfd);
            return;
        }
    }
    syscall(SYS_pidfd_send_signal, filter.pidfd, SIGKILL, nullptr, 0);
    ended(filter.pidfd, 5000);
    close(filter.pidfd);
}

void DirectFilter::noteAgain(const Running& filter) const {
    const fs::path pidPath = folder / (std::string(program) + ".pid");
    writeVerified(pidPath.string() + ".new", std::to_string(filter.pid) + "\n", 0644);
    if (rename((pidPath.string() + ".new").c_str(), pidPath.c_str()) != 0) failSystem(pidPath);
}

bool DirectFilter::stop() const {
    const auto filter = running();
    if (!filter) return false;
    end(*filter, Ending::asked);
    return true;
}

void DirectFilter::start(Listening listening, bool* readySeen) const {
    if (socket.has_parent_path() && socket.parent_path() != socket.root_path()) {
        for (const auto& made : missingFolders(socket.parent_path())) record.folder(made);
        prepareRootsFolder(socket.parent_path());
    }
    const fs::path notifyPath = folder / ".notify";
    record.made(notifyPath);
    unlink(notifyPath.c_str());
    const int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (notifyPath.string().size() >= sizeof address.sun_path) fail(notifyPath.string() + ": name too long");
    std::strcpy(address.sun_path, notifyPath.c_str());
    if (notify < 0 || bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failSystem(notifyPath);
    const std::string executable = (folder / program).string();
    const std::string logPath = (folder / (std::string(program) + ".log")).string();
    const fs::path pidPath = folder / (std::string(program) + ".pid");
    record.made(logPath);
    record.made(pidPath);
    const std::string environment = "NOTIFY_SOCKET=" + notifyPath.string();
    const pid_t pid = fork();
    if (pid < 0) failSystem("fork");
    if (pid == 0) {
        setsid();
        resetInheritedSettings();
        resetSignals();
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0640);
        if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(1);
        syscall(SYS_close_range, 3u, ~0u, 0u);
        const char* argv[] = {executable.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", environment.c_str(), nullptr};
        execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        _exit(127);
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Noted before it is waited for, so a later run can always stop it.
    const auto stopStarted = [&](const std::string& why) {
        kill(pid, SIGKILL);
        if (pidfd >= 0) ended(pidfd, 5000);
        waitpid(pid, nullptr, WNOHANG);
        unlink(pidPath.c_str());  // its pid may be anyone's soon
        if (pidfd >= 0) close(pidfd);
        close(notify);
        unlink(notifyPath.c_str());
        fail(why + "; its log: " + logPath);
    };
    try {
        record.made(pidPath.string() + ".new");
        writeVerified(pidPath.string() + ".new", std::to_string(pid) + "\n", 0644);
        if (rename((pidPath.string() + ".new").c_str(), pidPath.c_str()) != 0) failSystem(pidPath);
    } catch (const Failure& failure) {
        stopStarted(failure.reason);
    }
    bool ready = false;
    for (int waited = 0; !ready && waited < 300; ++waited) {
        pollfd p{notify, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char message[512] = {};
            if (recv(notify, message, sizeof message - 1, 0) > 0) ready = std::strstr(message, "READY=1") != nullptr;
        }
        // Its end is seen on its pidfd, whatever became of SIGCHLD.
        if (!ready && pidfd >= 0 && ended(pidfd, 0)) stopStarted("the filter stopped at start");
    }
    if (!ready) stopStarted("the filter did not get ready");
    if (readySeen != nullptr) *readySeen = true;
    if (listening == Listening::required && !listeningAt(socket)) stopStarted("the filter does not listen at " + socket.string());
    if (pidfd >= 0) close(pidfd);
    close(notify);
    unlink(notifyPath.c_str());
}

}  // namespace norvane::installer
