#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Json.h"

namespace norvane {

// The server a client accepts: a process of this user running this
// executable (absolute path). Checked on the connected socket before any
// message is exchanged.
struct ServerRequirement {
    std::uint32_t user = 0;
    std::string executable;
};

// A connection to a local IPC server.
class IpcClientConnection {
public:
    virtual ~IpcClientConnection() = default;
    // Queues one message; it goes out once the connection is up. False when
    // the connection is already gone (the message is lost).
    virtual bool send(const Json& message) = 0;
    // Closes the connection; the invalidation handler follows once.
    virtual void invalidate() = 0;
};

class IpcClient {
public:
    struct Handlers {
        std::function<void(const Json& message)> onMessage;
        // Once, last: the connection is closed, could not be made, or its peer
        // failed the requirement. `reason` says which (empty after invalidate()).
        std::function<void(const std::string& reason)> onInvalidated;
    };

    virtual ~IpcClient() = default;
    // Connects to the endpoint `name` in the background: always answers a
    // connection, whose handlers run on a thread of the client's own, never
    // inside connect(). Dropping the connection closes it without calling
    // onInvalidated.
    [[nodiscard]] virtual std::shared_ptr<IpcClientConnection> connect(const std::string& name,
                                                                      const ServerRequirement& requirement,
                                                                      Handlers handlers) = 0;
};

}  // namespace norvane
