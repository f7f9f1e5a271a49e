#pragma once
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/IpcFrame.h"
#include "platform/Json.h"

namespace norvane::test {

// A private folder for one test, removed with it.
struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvane-browser-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

inline bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Up to `size` bytes, waiting at most five seconds for each piece; fewer at
// the end of the stream or when nothing comes.
inline std::string readExactly(int fd, std::size_t size) {
    std::string out;
    while (out.size() < size) {
        pollfd one{fd, POLLIN, 0};
        if (::poll(&one, 1, 5000) <= 0) break;
        char buffer[4096];
        const auto got = ::read(fd, buffer, std::min(sizeof buffer, size - out.size()));
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// The next IpcFrame message on a socket, or nothing.
inline std::optional<Json> readIpcMessage(int fd) {
    const auto head = readExactly(fd, 4);
    if (head.size() < 4) return std::nullopt;
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    IpcFrameDecoder decoder;
    decoder.feed(head + readExactly(fd, length));
    return decoder.next();
}

// The next native message on a pipe, or nothing.
inline std::optional<Json> readNativeMessage(int fd) {
    const auto head = readExactly(fd, 4);
    if (head.size() < 4) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, head.data(), 4);
    const auto body = readExactly(fd, length);
    if (body.size() < length) return std::nullopt;
    return Json::parse(body, nullptr, false);
}

// Whether the other end closed: end of stream within five seconds.
inline bool closedByPeer(int fd) {
    for (;;) {
        pollfd one{fd, POLLIN, 0};
        if (::poll(&one, 1, 5000) <= 0) return false;
        char buffer[4096];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) return errno == ECONNRESET;
    }
}

}  // namespace norvane::test
