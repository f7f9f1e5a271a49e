#pragma once

#include <poll.h>

namespace norvane {

// Whether the process a pidfd names still runs. A pidfd turns readable when
// its process ends; asking this way needs no right over the process (sending
// it signal 0 would need the right to signal it, which a user lacks towards
// root's processes).
inline bool processRunning(int pidfd) {
    pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
    return poll(&entry, 1, 0) == 0;
}

}  // namespace norvane
