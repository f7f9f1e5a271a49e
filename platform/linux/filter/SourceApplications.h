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
//
// The socket's holder is looked for only among the processes of the socket's
// own user (real and effective uid both that user's; root's only for root's
// sockets): another user can run setuid helpers holding thousands of
// descriptors, and reading those would let him push a victim's lookup past
// its deadline and so turn her allow-only list off. Another user's processes
// cost one stat each (a status read for his root-owned ones), never a look at
// their descriptors.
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

    // The process of `user` that holds the socket with this inode, or nothing.
    std::optional<pid_t> findHolder(std::uint64_t inode, uid_t user);
    // How many descriptors the last findHolder read: what a lookup cost.
    [[nodiscard]] std::size_t descriptorsRead() const { return lastDescriptorsRead; }

private:
    struct Socket {
        std::uint64_t inode = 0;
        uid_t owner = 0;
    };
    std::optional<Socket> findSocket(const PacketHeaders::Tuple& flow);
    bool holds(pid_t pid, const std::string& wanted);

    mnl_socket* diag = nullptr;
    std::uint32_t sequence = 0;
    std::map<std::pair<pid_t, std::uint64_t>, std::optional<std::string>> names;  // by pid and start time
    std::vector<pid_t> recentOwners;  // searched first: a browser opens many sockets
    std::size_t lastDescriptorsRead = 0;
};

}  // namespace norvane
