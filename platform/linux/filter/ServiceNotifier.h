#pragma once
#include <string>

namespace norvane {

// Tells the service manager about the process (READY=1, WATCHDOG=1,
// STOPPING=1) over the socket named by $NOTIFY_SOCKET, as sd_notify does, but
// never waits: a manager that does not read its socket costs a lost message,
// not a stalled caller (the packet thread sends the watchdog's). Nothing to
// do when $NOTIFY_SOCKET is unset. Any thread.
class ServiceNotifier {
public:
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // False when there is no manager to tell or the message could not be sent now.
    bool notify(const std::string& state) const;

private:
    int fd = -1;
    std::string address;  // sockaddr_un bytes, ready for sendto
};

}  // namespace norvane
