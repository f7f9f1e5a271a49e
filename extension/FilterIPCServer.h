#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "extension/ExtensionManifest.h"
#include "platform/Clock.h"
#include "platform/FilterFlow.h"
#include "platform/IpcListener.h"
#include "platform/Log.h"

namespace norvane {

// The filter's channel to the applications: each user's application connects
// to the endpoint named by the manifest, registers, and from then on hears of
// the hosts the filter blocked for that user's own flows, each host at most
// once per reportWindow. One registration per user (the peer's user as the
// endpoint recorded it), the last one to register; nobody hears of another
// user's blocked hosts. The process has one, made by its entry; it outlives
// its listener.
class FilterIPCServer {
public:
    static constexpr Duration reportWindow{5.0};
    // Hosts remembered per user for the report window; older entries are let
    // go first, and beyond this many hosts reported within one window the
    // rest are not reported.
    static constexpr std::size_t maxRememberedHosts = 1024;
    // Message names are the peer's text: at most this much of one is logged.
    static constexpr std::size_t maxLoggedName = 64;

    FilterIPCServer(IpcService& service, Clock& clock, LogSink& log);
    // Stops the listener first: its last calls reach this server's lock.
    ~FilterIPCServer();

    // Listens on the manifest's endpoint, for the manifest's application only.
    // No endpoint named: does nothing (the filter filters but cannot report).
    // Safe to repeat.
    void startListening(const ExtensionManifest& manifest);

    // Tells `user`'s registered application that `host` was blocked, unless
    // it was told about that host less than reportWindow ago. Any thread;
    // never waits for the peer.
    void reportBlocked(UserId user, const std::string& host);

private:
    struct Registration {
        std::shared_ptr<IpcConnection> app;
        std::unordered_map<std::string, Instant> lastSaid;
    };

    void accept(const std::shared_ptr<IpcConnection>& connection);
    void receive(const std::weak_ptr<IpcConnection>& connection, const Json& message);
    void invalidated(const IpcConnection* connection);
    // Under lock: whether the host may be reported now, remembering it if so.
    bool remember(Registration& user, const std::string& host, Instant now);

    IpcService& service;
    Clock& clock;
    Logger ipcLog;
    std::unique_ptr<IpcListener> listener;

    std::mutex lock;  // guards users, nothing else; never held while sending
    std::unordered_map<UserId, Registration> users;
};

}  // namespace norvane
