#include "platform/linux/desktop/wlroots/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace norvane {
namespace {

constexpr int replyMilliseconds = 1000;

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<SwayIpc> SwayIpc::fromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    return SwayIpc(path);
}

SwayIpc::~SwayIpc() { disconnect(); }

SwayIpc::SwayIpc(SwayIpc&& other) noexcept : path(std::move(other.path)), socket(other.socket) { other.socket = -1; }

void SwayIpc::disconnect() {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

bool SwayIpc::connectSocket() {
    if (socket >= 0) return true;
    socket = connectTo(path);
    if (socket >= 0) return true;
    // A restarted sway listens on a socket named after its new process id,
    // beside the old one.
    const std::filesystem::path old(path);
    std::error_code error;
    std::filesystem::path newest;
    std::filesystem::file_time_type newestTime{};
    for (const auto& entry : std::filesystem::directory_iterator(old.parent_path(), error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("sway-ipc.") || !name.ends_with(".sock") || !entry.is_socket(error)) continue;
        const auto when = entry.last_write_time(error);
        if (newest.empty() || when > newestTime) {
            newest = entry.path();
            newestTime = when;
        }
    }
    if (newest.empty()) return false;
    socket = connectTo(newest);
    if (socket >= 0) path = newest;
    return socket >= 0;
}

std::optional<std::string> SwayIpc::request(uint32_t type, const std::string& payload) {
    // A connection sway closed (it restarted) is opened again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectSocket()) return std::nullopt;
        if (!writeAll(socket, sway::encode(type, payload))) {
            disconnect();
            continue;
        }
        sway::FrameReader reader;
        char chunk[65536];
        bool lost = false;
        while (true) {
            if (auto message = reader.next()) {
                if (message->type == type) return std::move(message->payload);
                continue;  // an event of a subscription we never made: skipped
            }
            pollfd ready{socket, POLLIN, 0};
            if (::poll(&ready, 1, replyMilliseconds) <= 0) break;
            const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                lost = true;
                break;
            }
            if (!reader.feed(std::string_view(chunk, static_cast<size_t>(n)))) break;
        }
        disconnect();  // a stream out of step is not read further
        if (!lost) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<sway::TreeWindow>> SwayIpc::tree() {
    const auto reply = request(sway::getTree, "");
    if (!reply) return std::nullopt;
    return sway::parseTree(*reply);
}

bool SwayIpc::run(const std::string& commands) {
    const auto reply = request(sway::runCommand, commands);
    return reply && sway::commandsSucceeded(*reply);
}

}  // namespace norvane
