#include "platform/linux/browser/CompanionSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace norvane {
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Whether a process listens at the address. Never waits: a listener whose
// queue is full counts as one that listens.
bool answers(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                      errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return live;
}

}  // namespace

std::optional<std::filesystem::path> companionSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    auto path = std::filesystem::path(runtime) / "norvane" / "browser.sock";
    sockaddr_un address{};
    if (!fillAddress(path, address)) return std::nullopt;
    return path;
}

bool prepareCompanionFolder(const std::filesystem::path& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot make " + folder.string());
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        error = systemError("cannot look at " + folder.string());
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = folder.string() + " is not a folder of this user";
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = systemError("cannot make " + folder.string() + " private");
        return false;
    }
    return true;
}

std::optional<uid_t> socketPeerUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

int listenAt(const std::filesystem::path& path, std::string& error) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        error = path.string() + " is too long for a socket";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("socket");
        return -1;
    }
    // Only a stale socket is replaced: one that still answers belongs to a
    // running application (its browsers would be cut off), and whatever else
    // stands there is left alone.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        if (answers(address)) {
            error = "another application already listens at " + path.string();
            ::close(fd);
            return -1;
        }
        ::unlink(path.c_str());
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        error = systemError("cannot listen at " + path.string());
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(const std::filesystem::path& path, std::string& error) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        error = path.string() + " is too long for a socket";
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("socket");
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = systemError("cannot connect to " + path.string());
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace norvane
