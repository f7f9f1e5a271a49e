#include "extension/FilterIPCServer.h"

#include "extension/IpcProtocol.h"

namespace norvane {

FilterIPCServer::FilterIPCServer(IpcService& service, Clock& clock, LogSink& log)
    : service(service), clock(clock), ipcLog(log, "com.wrenfield.app.WebFilter", "ipc") {}

FilterIPCServer::~FilterIPCServer() { listener.reset(); }

void FilterIPCServer::startListening(const ExtensionManifest& manifest) {
    if (listener) return;
    if (!manifest.machServiceName) return;
    std::string error;
    // The listener's handlers capture `this`: the server owns the listener, and
    // dropping the listener stops its thread before the server goes.
    listener = service.listen(*manifest.machServiceName, PeerRequirement{manifest.applicationExecutable},
                              [this](std::shared_ptr<IpcConnection> connection) { accept(connection); }, error);
    if (!listener) ipcLog.error("listen failed: " + error);
}

void FilterIPCServer::accept(const std::shared_ptr<IpcConnection>& connection) {
    // Handlers hold the connection weakly: it owns them.
    std::weak_ptr<IpcConnection> weak = connection;
    connection->onMessage = [this, weak](const Json& message) { receive(weak, message); };
    connection->onInvalidated = [this, raw = connection.get()] { invalidated(raw); };
}

void FilterIPCServer::receive(const std::weak_ptr<IpcConnection>& weak, const Json& message) {
    const auto connection = weak.lock();
    if (!connection) return;
    if (ipc::messageName(message) != ipc::registerMessage) {
        ipcLog.debug("unknown message: " + message.dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    {
        std::lock_guard guard(lock);
        app = connection;  // the last application to register is told
    }
    ipcLog.notice("app registered");
    connection->send(ipc::reply(message.value("id", Json()), true));
}

void FilterIPCServer::invalidated(const IpcConnection* connection) {
    std::lock_guard guard(lock);
    // Only the registered connection's end forgets the application; `app` holds
    // it strongly, so the address cannot have been reused while it is `app`.
    if (app.get() == connection) app.reset();
}

void FilterIPCServer::reportBlocked(const std::string& host) {
    bool silent = false;
    std::shared_ptr<IpcConnection> told;
    {
        std::lock_guard guard(lock);
        const Instant now = clock.now();
        const auto said = lastSaid.find(host);
        if (said != lastSaid.end() && now - said->second < reportWindow)
            silent = true;
        else
            lastSaid[host] = now;
        told = app;
    }
    // Delivery errors are ignored and nothing waits: a dead peer never holds up a verdict.
    if (!silent && told) told->send(ipc::blockedCall(host));
}

}  // namespace norvane
