#pragma once
#include "platform/IpcClient.h"

namespace norvane {

// Connections to Unix stream sockets named by path, speaking length-prefixed
// JSON (platform/IpcFrame.h). Each connection has one thread of its own that
// connects, checks the server and then reads and writes; its handlers run on
// that thread.
//
// The server check, on the connected socket: the server's user from
// SO_PEERCRED must be the required one, and its executable
// (/proc/<pid>/exe) the required program, with the process pinned by
// SO_PEERPIDFD where the kernel has it, so a reused pid cannot stand in. An
// application that is not root may not read a root process's executable
// (the kernel's ptrace rule): for a server of user 0 it then relies on the
// user alone, since a root process can replace the filter's program anyway.
class UnixIpcClient final : public IpcClient {
public:
    [[nodiscard]] std::shared_ptr<IpcClientConnection> connect(const std::string& name,
                                                              const ServerRequirement& requirement,
                                                              Handlers handlers) override;
};

}  // namespace norvane
