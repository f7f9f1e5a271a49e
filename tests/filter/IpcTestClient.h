#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/IpcFrame.h"

namespace norvane::test {

// The application's side of the filter's socket, blocking, for tests: connect,
// send a message, wait (up to a deadline) for the next one.
class IpcTestClient {
public:
    explicit IpcTestClient(const std::string& path) : IpcTestClient() { connectTo(path); }
    // Its socket only, to connect later.
    IpcTestClient() { fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

    bool connectTo(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        if (fd >= 0) close(fd);
        fd = -1;
        return false;
    }
    ~IpcTestClient() {
        if (fd >= 0) close(fd);
    }
    IpcTestClient(const IpcTestClient&) = delete;
    IpcTestClient& operator=(const IpcTestClient&) = delete;

    [[nodiscard]] bool connected() const { return fd >= 0; }

    bool send(const Json& message) { return sendBytes(encodeIpcFrame(message)); }
    bool sendBytes(const std::string& bytes) {
        return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // The next message, or nothing when the deadline passes or the server
    // closes the connection (then closedByPeer() is true).
    std::optional<Json> receive(std::chrono::milliseconds within = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            if (auto message = decoder.next()) return message;
            if (fd < 0 || peerClosed) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                peerClosed = true;
                continue;
            }
            decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    [[nodiscard]] bool closedByPeer() const { return peerClosed; }

private:
    int fd = -1;
    bool peerClosed = false;
    IpcFrameDecoder decoder;
};

}  // namespace norvane::test
