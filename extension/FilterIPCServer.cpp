#include "extension/FilterIPCServer.h"

#include "extension/IpcProtocol.h"

namespace norvane {
namespace {

// A bounded, printable summary of what a peer sent, for the log.
std::string summary(const Json& message) {
    const auto name = ipc::messageName(message);
    if (!name) return message.is_object() ? "an object without a message name" : "not an object";
    std::string text = name->substr(0, FilterIPCServer::maxLoggedName);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return text;
}

}  // namespace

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
        ipcLog.debug("unknown message: " + summary(message));
        return;
    }
    // Reports are per user: a peer whose user is unknown has nobody's to hear.
    if (!connection->peerUser) {
        ipcLog.debug("register: from a peer of unknown user");
        return;
    }
    {
        std::lock_guard guard(lock);
        users[*connection->peerUser].app = connection;  // the user's last application to register is told
    }
    ipcLog.notice("app registered");
    connection->send(ipc::reply(message.value("id", Json()), true));
}

void FilterIPCServer::invalidated(const IpcConnection* connection) {
    std::lock_guard guard(lock);
    // Only a registered connection's end forgets its application; `app` holds
    // it strongly, so the address cannot have been reused while it is `app`.
    for (auto& [user, registration] : users)
        if (registration.app.get() == connection) registration.app.reset();
}

bool FilterIPCServer::remember(Registration& user, const std::string& host, Instant now) {
    const auto said = user.lastSaid.find(host);
    if (said != user.lastSaid.end()) {
        if (now - said->second < reportWindow) return false;
        said->second = now;
        return true;
    }
    if (user.lastSaid.size() >= maxRememberedHosts)
        // Entries older than the window no longer change any answer.
        std::erase_if(user.lastSaid, [&](const auto& entry) { return now - entry.second >= reportWindow; });
    if (user.lastSaid.size() >= maxRememberedHosts) return false;
    user.lastSaid.emplace(host, now);
    return true;
}

void FilterIPCServer::reportBlocked(UserId user, const std::string& host) {
    bool tell = false;
    std::shared_ptr<IpcConnection> told;
    {
        std::lock_guard guard(lock);
        Registration& registration = users[user];
        tell = remember(registration, host, clock.now());
        told = registration.app;
    }
    // Delivery errors are ignored and nothing waits: a dead peer never holds up a verdict.
    if (tell && told) told->send(ipc::blockedCall(host));
}

}  // namespace norvane
