/*
 * Resolves the manager's socket address once, at construction, and then sends each state as a
 * single datagram to it.
 */
#include "platform/linux/filter/ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace norvane {

// Each early return leaves fd at -1, which makes notify return false.
ServiceNotifier::ServiceNotifier() {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@')) return;
    sockaddr_un un{};
    const std::size_t length = std::strlen(name);
    if (length >= sizeof un.sun_path) return;
    un.sun_family = AF_UNIX;
    std::memcpy(un.sun_path, name, length);
    if (un.sun_path[0] == '@') un.sun_path[0] = '\0';  // an abstract socket
    // The length stops at the name's last byte: abstract names are delimited by length, so a
    // counted trailing zero would name another socket.
    address.assign(reinterpret_cast<const char*>(&un), offsetof(sockaddr_un, sun_path) + length);
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

ServiceNotifier::~ServiceNotifier() {
    if (fd >= 0) close(fd);
}

bool ServiceNotifier::notify(const std::string& state) const {
    if (fd < 0) return false;
    return sendto(fd, state.data(), state.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size())) >= 0;
}

}  // namespace norvane
