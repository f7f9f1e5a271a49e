#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace norvane {

// One accepted peer of a local IPC listener.
class IpcConnection {
public:
    virtual ~IpcConnection() = default;
    // Queues one message for the peer without waiting for it; false when the
    // connection is gone or the peer does not keep up (the message is lost).
    virtual bool send(const Json& message) = 0;
    // Closes the connection; onInvalidated follows once.
    virtual void invalidate() = 0;

    // The user the peer process runs as, as the kernel recorded it when the
    // peer connected (it cannot be forged or changed afterwards); nothing when
    // the endpoint cannot tell.
    std::optional<std::uint32_t> peerUser;

    // Set in the listener's onConnection, before any message is delivered.
    // Both run on the listener's thread; onInvalidated runs once, last.
    std::function<void(const Json& message)> onMessage;
    std::function<void()> onInvalidated;
};

// Who may connect: the executable that the peer process runs, by absolute
// path. A peer that does not satisfy it is never handed to the server: it is
// closed before any of its messages is read. What the check can promise
// depends on the platform; the listener's header says it.
struct PeerRequirement {
    std::string executable;
};

// Listens while it exists.
class IpcListener {
public:
    virtual ~IpcListener() = default;
};

// Makes listeners on named local endpoints.
class IpcService {
public:
    virtual ~IpcService() = default;
    // Listens on `name`; for every accepted peer that satisfies `requirement`
    // calls onConnection on the listener's thread. Nothing (with the reason in
    // `error`) when the endpoint cannot be made.
    [[nodiscard]] virtual std::unique_ptr<IpcListener> listen(
        const std::string& name, const PeerRequirement& requirement,
        std::function<void(std::shared_ptr<IpcConnection>)> onConnection, std::string& error) = 0;
};

}  // namespace norvane
