#pragma once
#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/IpcFrame.h"
#include "platform/Log.h"
#include "platform/linux/browser/CompanionBrowserTabs.h"

namespace norvane {

// The socket the browser hosts of this user connect to, watched on the GLib
// main context: every connection is handed to the companion tabs. A peer of
// another user is closed before anything of it is read. Messages are framed
// as on the application's other local sockets (IpcFrame: big-endian length,
// JSON, at most 1 MB); a broken frame, a message the companion tabs refuse,
// or a peer that does not read what it is sent (more than maxQueuedBytes
// waiting) ends that connection and only that one. Nothing blocks: reads
// and writes are non-blocking, and what cannot be written yet waits for the
// socket to take it.
class CompanionListener {
public:
    static constexpr std::size_t maxQueuedBytes = 2 * maxIpcMessageBytes;

    // Listens at `socket` (its folder made private first); nothing, with the
    // reason, when that cannot be done.
    static std::unique_ptr<CompanionListener> start(CompanionBrowserTabs& tabs, const std::filesystem::path& socket,
                                                    LogSink& log, std::string& error);
    ~CompanionListener();
    CompanionListener(const CompanionListener&) = delete;
    CompanionListener& operator=(const CompanionListener&) = delete;

    [[nodiscard]] std::size_t connectionCount() const { return connections.size(); }

private:
    struct Connection {
        CompanionListener* owner;
        std::uint64_t id;
        int fd;
        guint readSource = 0;
        guint writeSource = 0;
        IpcFrameDecoder decoder{};
        std::string out{};
    };

    CompanionListener(CompanionBrowserTabs& tabs, std::filesystem::path socket, int fd, LogSink& log);
    void accept();
    // False when the connection was closed.
    bool read(Connection& connection);
    bool send(std::uint64_t id, const Json& message);
    void flush(Connection& connection);
    void close(std::uint64_t id, bool insideReadSource);

    CompanionBrowserTabs& tabs;
    std::filesystem::path socket;
    std::optional<std::pair<dev_t, ino_t>> boundFile;  // removed at the end only while it is still ours
    int fd;
    guint acceptSource = 0;
    Logger log;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
};

}  // namespace norvane
