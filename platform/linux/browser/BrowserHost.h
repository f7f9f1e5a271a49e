#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace norvane {

// The native-messaging host's work, between the browser (its standard input
// and output, native messaging) and the application (the user's companion
// socket, IpcFrame): every message from one side that is a whole, bounded
// JSON object goes to the other. First of all the application hears the
// host's `hello` (which browser it serves).
//
// While the application is not running, the host waits for it (trying again
// every retryMilliseconds) and keeps only the extension's latest tab report,
// which it passes on when the application comes; when the application goes
// away the host waits again. A socket that belongs to another user is never
// talked to.
//
// It ends when the browser closes its side (status 0), or when either side
// sends a message that is broken, oversized or not an object (status 2): a
// bad message ends this one connection, whose browser then starts a new host.
struct BrowserHostEnds {
    int fromBrowser = 0;
    int toBrowser = 1;
    std::filesystem::path application;  // the companion socket
    Json hello;
    int retryMilliseconds = 1000;
    std::function<void(const std::string&)> complain;  // why it ended or waits
};
int runBrowserHost(const BrowserHostEnds& ends);

}  // namespace norvane
