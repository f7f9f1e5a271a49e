#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "extension/ExtensionManifest.h"
#include "platform/Clock.h"
#include "platform/IpcListener.h"
#include "platform/Log.h"

namespace norvane {

// The filter's channel to the application: the application connects to the
// endpoint named by the manifest, registers, and from then on hears of every
// host the filter blocked, each host at most once per reportWindow. The
// process has one, made by its entry; it outlives its listener.
class FilterIPCServer {
public:
    static constexpr Duration reportWindow{5.0};

    FilterIPCServer(IpcService& service, Clock& clock, LogSink& log);
    // Stops the listener first: its last calls reach this server's lock.
    ~FilterIPCServer();

    // Listens on the manifest's endpoint, for the manifest's application only.
    // No endpoint named: does nothing (the filter filters but cannot report).
    // Safe to repeat.
    void startListening(const ExtensionManifest& manifest);

    // Tells the registered application that `host` was blocked, unless it was
    // told about that host less than reportWindow ago. Any thread; never waits
    // for the peer.
    void reportBlocked(const std::string& host);

private:
    void accept(const std::shared_ptr<IpcConnection>& connection);
    void receive(const std::weak_ptr<IpcConnection>& connection, const Json& message);
    void invalidated(const IpcConnection* connection);

    IpcService& service;
    Clock& clock;
    Logger ipcLog;
    std::unique_ptr<IpcListener> listener;

    std::mutex lock;  // guards app and lastSaid, nothing else; never held while sending
    std::shared_ptr<IpcConnection> app;
    std::unordered_map<std::string, Instant> lastSaid;
};

}  // namespace norvane
