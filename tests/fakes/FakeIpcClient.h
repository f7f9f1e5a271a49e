#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/IpcClient.h"

namespace norvane {

// A connection whose server is the test: it records what was sent and plays
// the client's thread for the handlers.
class FakeIpcClientConnection final : public IpcClientConnection {
public:
    explicit FakeIpcClientConnection(IpcClient::Handlers handlers) : handlers(std::move(handlers)) {}

    bool send(const Json& message) override {
        if (closed) return false;
        sent.push_back(message);
        return true;
    }
    void invalidate() override { close(""); }

    void deliver(const Json& message) {
        if (!closed && handlers.onMessage) handlers.onMessage(message);
    }
    // The server went away (or was never there).
    void close(const std::string& reason) {
        if (closed) return;
        closed = true;
        if (handlers.onInvalidated) handlers.onInvalidated(reason);
    }

    std::vector<Json> sent;
    bool closed = false;

private:
    IpcClient::Handlers handlers;
};

class FakeIpcClient final : public IpcClient {
public:
    std::shared_ptr<IpcClientConnection> connect(const std::string& name, const ServerRequirement& requirement,
                                                 Handlers handlers) override {
        endpoints.push_back(name);
        requirements.push_back(requirement);
        connections.push_back(std::make_shared<FakeIpcClientConnection>(std::move(handlers)));
        return connections.back();
    }

    FakeIpcClientConnection& last() { return *connections.back(); }

    std::vector<std::string> endpoints;
    std::vector<ServerRequirement> requirements;
    std::vector<std::shared_ptr<FakeIpcClientConnection>> connections;
};

}  // namespace norvane
