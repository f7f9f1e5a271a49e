#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/IpcListener.h"

namespace norvane {

// A connection whose peer is the test: it delivers messages and reads what the
// server sent.
class FakeIpcConnection final : public IpcConnection {
public:
    bool send(const Json& message) override {
        if (closed) return false;
        sent.push_back(message);
        return true;
    }
    void invalidate() override {
        if (closed) return;
        closed = true;
        if (onInvalidated) onInvalidated();
    }
    void deliver(const Json& message) {
        if (!closed && onMessage) onMessage(message);
    }

    std::vector<Json> sent;
    bool closed = false;
};

// Listens in memory; the test connects peers that run a given executable.
class FakeIpcService final : public IpcService {
public:
    std::unique_ptr<IpcListener> listen(const std::string& name, const PeerRequirement& requirement,
                                        std::function<void(std::shared_ptr<IpcConnection>)> onConnection,
                                        std::string& error) override {
        if (failWith) {
            error = *failWith;
            return nullptr;
        }
        listenedOn.push_back(name);
        required = requirement;
        accept = std::move(onConnection);
        return std::make_unique<IpcListener>();
    }

    // A peer running `executable` as `user` connects; refused peers get no
    // service, as the real listener closes them before reading.
    std::shared_ptr<FakeIpcConnection> connect(const std::string& executable, std::uint32_t user = 1000) {
        auto connection = std::make_shared<FakeIpcConnection>();
        connection->peerUser = user;
        if (!accept || executable != required.executable) {
            connection->closed = true;
            return connection;
        }
        accept(connection);
        return connection;
    }

    std::vector<std::string> listenedOn;
    PeerRequirement required;
    std::optional<std::string> failWith;

private:
    std::function<void(std::shared_ptr<IpcConnection>)> accept;
};

}  // namespace norvane
