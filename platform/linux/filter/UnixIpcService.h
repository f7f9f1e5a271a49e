#pragma once
#include "platform/IpcListener.h"
#include "platform/Log.h"

namespace norvane {

// Listeners on Unix stream sockets named by path, speaking length-prefixed
// JSON (platform/IpcFrame.h). The peer check reads the connecting process from
// SO_PEERCRED and accepts it only when /proc/<pid>/exe is the required
// executable; any other peer is closed before a byte of it is read. Each
// listener runs one thread that accepts, reads and flushes queued output;
// connections' send() may be called from any thread and never blocks.
class UnixIpcService final : public IpcService {
public:
    explicit UnixIpcService(LogSink& log);

    // The socket is made connectable by every local user (mode 0666): the peer
    // check, not the file mode, decides who is served. A stale socket left at
    // the path is replaced; any other file there is an error.
    [[nodiscard]] std::unique_ptr<IpcListener> listen(const std::string& name, const PeerRequirement& requirement,
                                                      std::function<void(std::shared_ptr<IpcConnection>)> onConnection,
                                                      std::string& error) override;

private:
    Logger ipcLog;
};

}  // namespace norvane
