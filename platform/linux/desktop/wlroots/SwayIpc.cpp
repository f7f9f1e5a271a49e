/*
 * Sends one request at a time over a Unix socket and waits for the reply of the same type. tree()
 * and run() both go through request(), which connects when no socket is open, writes the encoded
 * frame and feeds what it reads to a FrameReader until a whole message comes out. The socket stays
 * open after an answered request and is closed after a failed one, so the next request never
 * starts in the middle of an old reply.
 */
#include "platform/linux/desktop/wlroots/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/linux/desktop/ApplicationIdentity.h"

namespace norvane {
namespace {

// The whole of one request: connecting, sending and the reply's last byte.
constexpr int64_t requestMicroseconds = 2'000'000;

// Microseconds on the monotonic clock, so setting the wall clock neither stretches nor cuts a
// deadline. 3 s and 5,000 ns give 3,000,005.
int64_t now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return int64_t{time.tv_sec} * 1'000'000 + time.tv_nsec / 1000;
}

int connectTo(const std::string& path, SwayIpc::PeerCheck trusted) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to leave room for the terminating zero, which the zeroed address supplies:
    // sun_path holds 108 bytes on Linux, so 107 characters is the longest path accepted.
    if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The kernel supplies these credentials, not the peer. They are checked before a byte is sent,
    // and a peer that fails costs only this descriptor.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer || peer.pid <= 0 ||
        !trusted(peer.pid)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped. Without
        // MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the process,
        // instead of returning an error.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool isSwayProcess(pid_t pid) {
    const auto facts = processFacts(pid);
    return facts.executableVouched && facts.executable == "sway";
}

std::optional<SwayIpc> SwayIpc::fromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    // Set but empty counts as unset. Nothing is connected yet: the first request does that.
    if (!path || !*path) return std::nullopt;
    return SwayIpc(path);
}

SwayIpc::~SwayIpc() { disconnect(); }

SwayIpc::SwayIpc(SwayIpc&& other) noexcept
    : path(std::move(other.path)), trusted(other.trusted), socket(other.socket) {
    // The descriptor has one owner: without this the moved-from object's destructor would close
    // the socket under the new one.
    other.socket = -1;
}

void SwayIpc::disconnect() {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

bool SwayIpc::connectSocket() {
    if (socket >= 0) return true;
    socket = connectTo(path, trusted);
    if (socket >= 0) return true;
    // A restarted sway listens on a socket named after its new process id,
    // beside the old one (a socket served by any other program is passed by).
    const std::filesystem::path old(path);
    // With an error code, a folder that cannot be opened gives an empty range instead of an
    // exception, and the search finds nothing.
    std::error_code error;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(old.parent_path(), error)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("sway-ipc.") || !name.ends_with(".sock") || !entry.is_socket(error)) continue;
        candidates.emplace_back(entry.last_write_time(error), entry.path());
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [when, candidate] : candidates) {
        socket = connectTo(candidate, trusted);
        if (socket < 0) continue;
        // Kept, so that a later reconnect tries this socket first and not the one that is gone.
        path = candidate;
        return true;
    }
    return false;
}

std::optional<std::string> SwayIpc::request(uint32_t type, const std::string& payload) {
    // A peer that trickles its reply holds the caller no longer than this.
    const int64_t deadline = now() + requestMicroseconds;
    // A connection sway closed (it restarted) is opened again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectSocket()) return std::nullopt;
        if (!writeAll(socket, sway::encode(type, payload))) {
            // A socket left open by an earlier request may have been closed at the other end
            // since. The second attempt connects afresh, but under the same deadline.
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
            const int64_t left = deadline - now();
            if (left <= 0) break;
            pollfd ready{socket, POLLIN, 0};
            // Rounded up to whole milliseconds: 1 microsecond left waits 1 ms. Rounded down it
            // would be 0, and poll would return at once as if the time were over.
            const int polled = ::poll(&ready, 1, static_cast<int>((left + 999) / 1000));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) break;
            const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                lost = true;
                break;
            }
            if (!reader.feed(std::string_view(chunk, static_cast<size_t>(n)))) break;
        }
        disconnect();  // a stream out of step is not read further
        // Only a connection that ended while reading is tried again. After a timeout or a bad
        // frame a second attempt is not made.
        if (!lost) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<sway::TreeWindow>> SwayIpc::tree() {
    const auto reply = request(sway::getTree, "");
    if (!reply) return std::nullopt;
    return sway::parseTree(*reply);
}

// False also covers a reply that did not come in time, when the commands may have been carried out
// all the same.
bool SwayIpc::run(const std::string& commands) {
    const auto reply = request(sway::runCommand, commands);
    return reply && sway::commandsSucceeded(*reply);
}

}  // namespace norvane
