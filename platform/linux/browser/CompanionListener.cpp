#include "platform/linux/browser/CompanionListener.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "platform/linux/browser/CompanionSocket.h"

namespace norvane {

std::unique_ptr<CompanionListener> CompanionListener::start(CompanionBrowserTabs& tabs,
                                                            const std::filesystem::path& socket, LogSink& log,
                                                            std::string& error) {
    if (!prepareCompanionFolder(socket.parent_path(), error)) return nullptr;
    const int fd = listenAt(socket, error);
    if (fd < 0) return nullptr;
    auto listener = std::unique_ptr<CompanionListener>(new CompanionListener(tabs, socket, fd, log));
    struct stat info {};
    if (::lstat(socket.c_str(), &info) == 0) listener->boundFile = {info.st_dev, info.st_ino};
    return listener;
}

CompanionListener::CompanionListener(CompanionBrowserTabs& tabs, std::filesystem::path socket, int fd, LogSink& log)
    : tabs(tabs), socket(std::move(socket)), fd(fd), log(log, "com.wrenfield.app", "browser") {
    acceptSource = g_unix_fd_add(fd, G_IO_IN, +[](int, GIOCondition, gpointer self) -> gboolean {
        static_cast<CompanionListener*>(self)->accept();
        return G_SOURCE_CONTINUE;
    }, this);
}

CompanionListener::~CompanionListener() {
    while (!connections.empty()) close(connections.begin()->first, false);
    if (acceptSource) g_source_remove(acceptSource);
    ::close(fd);
    // Only the socket file this listener made: a later application may have
    // put its own in that place.
    struct stat info {};
    if (boundFile && ::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        std::pair(info.st_dev, info.st_ino) == *boundFile)
        ::unlink(socket.c_str());
}

void CompanionListener::accept() {
    for (;;) {
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) return;  // none left (or a peer gone before it was taken)
        if (socketPeerUser(peer) != ::geteuid()) {
            log.notice("refused a browser host of another user");
            ::close(peer);
            continue;
        }
        const auto id = nextId++;
        auto connection = std::make_unique<Connection>(Connection{this, id, peer});
        connection->readSource = g_unix_fd_add(peer, G_IO_IN, +[](int, GIOCondition, gpointer data) -> gboolean {
            auto* connection = static_cast<Connection*>(data);
            return connection->owner->read(*connection) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }, connection.get());
        connections.emplace(id, std::move(connection));
        tabs.opened(id, [this, id](const Json& message) { return send(id, message); });
    }
}

bool CompanionListener::read(Connection& connection) {
    std::array<char, 64 * 1024> buffer{};
    const auto got = ::recv(connection.fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) {
        close(connection.id, true);
        return false;
    }
    connection.decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    while (auto message = connection.decoder.next()) {
        if (!tabs.received(connection.id, *message)) {
            log.notice("a browser host sent a message out of turn; closing it");
            close(connection.id, true);
            return false;
        }
    }
    if (connection.decoder.broken()) {
        log.notice("a browser host sent a broken message; closing it");
        close(connection.id, true);
        return false;
    }
    return true;
}

bool CompanionListener::send(std::uint64_t id, const Json& message) {
    const auto it = connections.find(id);
    if (it == connections.end()) return false;
    auto& connection = *it->second;
    if (connection.fd < 0) return false;
    connection.out += encodeIpcFrame(message);
    if (connection.out.size() > maxQueuedBytes) {
        // Closed by its read source, never under the caller's feet.
        log.notice("a browser host does not read what it is sent; closing it");
        ::shutdown(connection.fd, SHUT_RDWR);
        connection.out.clear();
        return false;
    }
    flush(connection);
    return true;
}

void CompanionListener::flush(Connection& connection) {
    while (!connection.out.empty()) {
        const auto sent = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (sent < 0) {
            ::shutdown(connection.fd, SHUT_RDWR);  // its read source ends it
            connection.out.clear();
            break;
        }
        connection.out.erase(0, static_cast<std::size_t>(sent));
    }
    if (!connection.out.empty() && !connection.writeSource) {
        connection.writeSource = g_unix_fd_add(connection.fd, G_IO_OUT, +[](int, GIOCondition, gpointer data) -> gboolean {
            auto& connection = *static_cast<Connection*>(data);
            connection.writeSource = 0;
            connection.owner->flush(connection);
            return G_SOURCE_REMOVE;
        }, &connection);
    }
}

void CompanionListener::close(std::uint64_t id, bool insideReadSource) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    auto connection = std::move(it->second);
    connections.erase(it);
    if (connection->readSource && !insideReadSource) g_source_remove(connection->readSource);
    if (connection->writeSource) g_source_remove(connection->writeSource);
    ::close(connection->fd);
    tabs.closed(id);
}

}  // namespace norvane
