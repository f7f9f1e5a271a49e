#pragma once
#include <chrono>
#include <cstddef>

#include "platform/IpcListener.h"
#include "platform/Log.h"

namespace norvane {

// Listeners on Unix stream sockets named by path, speaking length-prefixed
// JSON (platform/IpcFrame.h). Each listener runs one thread that accepts,
// reads and flushes queued output; connections' send() may be called from any
// thread and never blocks.
//
// The peer check, and what it can promise on Linux:
//  - the peer's user comes from SO_PEERCRED, recorded by the kernel when the
//    peer connected; it cannot be forged or changed later, and it is what
//    separates one user's reports from another's (IpcConnection::peerUser);
//  - the peer's executable is read from /proc for the very process that
//    connected (its pidfd: SO_PEERPIDFD, or pidfd_open on kernels before 6.5,
//    where a pid reused between connect and accept cannot be told apart), and
//    accepted only if that process still runs after the read, so a reused pid
//    never passes; " (deleted)" (an upgraded application) is ignored;
//  - it cannot tell what the process ran when it connected: a process may
//    connect and then exec the application's executable, or hand the socket
//    to a child. Any process of a user can do that, and can equally read that
//    user's application's memory; so the executable check keeps other
//    programs from talking to the filter by mistake, while the user check is
//    the boundary.
// Refused peers are closed before a byte of them is read.
//
// Resources a local user could otherwise take: at most Limits::connections
// connections, Limits::connectionsPerUser of one user; a peer that has not
// sent a whole message within Limits::firstMessageWithin of connecting is
// closed; running out of descriptors refuses the pending peer (through a
// spare descriptor) instead of waking the thread in a loop. Every pending
// peer is taken at each turn (refused ones closed at once), and the backlog
// holds as many as the limits could keep: another user connecting in a loop
// cannot fill it and turn the application's own connects away.
class UnixIpcService final : public IpcService {
public:
    struct Limits {
        std::size_t connections = 64;
        std::size_t connectionsPerUser = 8;
        std::chrono::milliseconds firstMessageWithin{10000};
    };

    explicit UnixIpcService(LogSink& log) : UnixIpcService(log, Limits{}) {}
    UnixIpcService(LogSink& log, Limits limits);

    // The socket is made connectable by every local user (mode 0666): the peer
    // check, not the file mode, decides who is served. A stale socket left at
    // the path is replaced; any other file there is an error.
    [[nodiscard]] std::unique_ptr<IpcListener> listen(const std::string& name, const PeerRequirement& requirement,
                                                      std::function<void(std::shared_ptr<IpcConnection>)> onConnection,
                                                      std::string& error) override;

private:
    Logger ipcLog;
    Limits limits;
};

}  // namespace norvane
