#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/filter/PacketHeaders.h"

struct mnl_socket;

namespace norvane {

// Names the application behind a local socket, the counterpart of a signing
// identifier: the socket is found with netlink sock_diag (its inode and owner;
// each exchange waits at most 100 ms), the owning process by its open
// descriptors, and the process is named by ApplicationIdentity (Flatpak id,
// snap name, launching desktop file, executable, through the one alias table,
// so /usr/lib/firefox-esr/firefox-esr is "org.mozilla.firefox"). Names are
// cached per process, keyed by pid and start time. Unknown: nothing (the flow
// is then not a browser's, which fails open). One thread at a time; reading
// /proc can take time, so the packet thread asks through IdentifyQueue.
class SourceApplications {
public:
    SourceApplications();
    ~SourceApplications();
    SourceApplications(const SourceApplications&) = delete;
    SourceApplications& operator=(const SourceApplications&) = delete;

    std::optional<std::string> identify(const PacketHeaders::Tuple& flow);

    // The identifier of one process, or nothing when it is gone.
    std::optional<std::string> identifyProcess(pid_t pid);
    // The name a process is known by, from what /proc shows of it.
    static std::optional<std::string> nameProcess(pid_t pid);

private:
    struct Socket {
        std::uint64_t inode = 0;
        uid_t owner = 0;
    };
    std::optional<Socket> findSocket(const PacketHeaders::Tuple& flow);
    std::optional<pid_t> findOwner(const Socket& socket);

    mnl_socket* diag = nullptr;
    std::uint32_t sequence = 0;
    std::map<std::pair<pid_t, std::uint64_t>, std::optional<std::string>> names;  // by pid and start time
    std::vector<pid_t> recentOwners;  // searched first: a browser opens many sockets
};

}  // namespace norvane
