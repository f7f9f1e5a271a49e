#include "platform/linux/filter/SourceApplications.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/inet_diag.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/linux/desktop/ApplicationIdentity.h"

namespace norvane {
namespace {

constexpr std::size_t maxNames = 4096;
constexpr std::size_t maxRecentOwners = 8;
constexpr long diagTimeoutMicroseconds = 100000;

std::string readFile(const std::string& path, std::size_t limit = 1 << 16) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Field 22 of /proc/PID/stat: distinguishes a process from a later one that
// got the same pid.
std::optional<std::uint64_t> startTime(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// Whether the process runs as `user`: its real and its effective uid are both
// the user's. Its /proc folder belongs to its effective uid, or to root when
// it is not dumpable (setuid programs, sandboxes), so a folder of anyone else
// is passed over on its stat alone; the status tells the rest. Another user's
// process costs at most that, never a look at its descriptors.
bool belongsTo(pid_t pid, uid_t user) {
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return false;
    if (info.st_uid != user && info.st_uid != 0) return false;
    const int fd = open((folder + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    const std::string_view status(text, static_cast<std::size_t>(n));
    const auto line = status.find("\nUid:");
    if (line == std::string_view::npos) return false;
    std::istringstream uids(std::string(status.substr(line + 5, status.find('\n', line + 1) - line - 5)));
    long long real = -1;
    long long effective = -1;
    if (!(uids >> real >> effective)) return false;
    return real == static_cast<long long>(user) && effective == static_cast<long long>(user);
}

struct Found {
    std::uint64_t inode = 0;
    uid_t owner = 0;
    std::uint16_t localPort = 0;
    bool any = false;
    bool exact = true;  // false: a dump, read to its end
};

int onDiagMessage(const nlmsghdr* message, void* data) {
    auto& found = *static_cast<Found*>(data);
    if (mnl_nlmsg_get_payload_len(message) < sizeof(inet_diag_msg)) return MNL_CB_OK;
    const auto* diag = static_cast<const inet_diag_msg*>(mnl_nlmsg_get_payload(message));
    // The answer describes the socket from its own side: its local port must be
    // the flow's (a UDP lookup can otherwise name a server bound to the
    // destination on this host).
    if (ntohs(diag->id.idiag_sport) != found.localPort) return MNL_CB_OK;
    if (diag->idiag_inode == 0) return MNL_CB_OK;
    found.inode = diag->idiag_inode;
    found.owner = diag->idiag_uid;
    found.any = true;
    return found.exact ? MNL_CB_STOP : MNL_CB_OK;
}

}  // namespace

SourceApplications::SourceApplications() {
    diag = mnl_socket_open2(NETLINK_SOCK_DIAG, SOCK_CLOEXEC);
    if (diag && mnl_socket_bind(diag, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(diag);
        diag = nullptr;
    }
    // The kernel answers at once; a lost answer must not hold up the caller.
    if (diag) {
        const timeval timeout{0, diagTimeoutMicroseconds};
        setsockopt(mnl_socket_get_fd(diag), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
}

SourceApplications::~SourceApplications() {
    if (diag) mnl_socket_close(diag);
}

std::optional<std::string> SourceApplications::identify(const PacketHeaders::Tuple& flow) {
    const auto socket = findSocket(flow);
    if (!socket) return std::nullopt;
    const auto owner = findHolder(socket->inode, socket->owner);
    if (!owner) return std::nullopt;
    return identifyProcess(*owner);
}

std::optional<SourceApplications::Socket> SourceApplications::findSocket(const PacketHeaders::Tuple& flow) {
    if (!diag) return std::nullopt;
    const std::size_t addressBytes = flow.family == AF_INET ? 4 : 16;
    // TCP is looked up from this host's side; UDP as the socket that would
    // receive the reply (the kernel's lookup direction for UDP), then by its
    // local port among all sockets.
    enum class Ask { local, reply, dump };
    const std::vector<Ask> asks =
        flow.protocol == IPPROTO_UDP ? std::vector{Ask::reply, Ask::dump} : std::vector{Ask::local};
    for (const Ask ask : asks) {
        std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
        nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
        request->nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request->nlmsg_flags = NLM_F_REQUEST | (ask == Ask::dump ? NLM_F_DUMP : 0);
        request->nlmsg_seq = ++sequence;
        auto* req = static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(request, sizeof(inet_diag_req_v2)));
        req->sdiag_family = static_cast<std::uint8_t>(flow.family);
        req->sdiag_protocol = static_cast<std::uint8_t>(flow.protocol);
        req->idiag_states = ~0u;
        const bool fromLocal = ask != Ask::reply;
        req->id.idiag_sport = htons(fromLocal ? flow.localPort : flow.remotePort);
        req->id.idiag_dport = htons(fromLocal ? flow.remotePort : flow.localPort);
        std::memcpy(req->id.idiag_src, (fromLocal ? flow.localAddress : flow.remoteAddress).data(), addressBytes);
        std::memcpy(req->id.idiag_dst, (fromLocal ? flow.remoteAddress : flow.localAddress).data(), addressBytes);
        req->id.idiag_cookie[0] = req->id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        if (mnl_socket_sendto(diag, request, request->nlmsg_len) < 0) return std::nullopt;

        Found found;
        found.exact = ask != Ask::dump;
        found.localPort = flow.localPort;
        const unsigned portId = mnl_socket_get_portid(diag);
        for (;;) {
            const ssize_t n = mnl_socket_recvfrom(diag, buffer.data(), buffer.size());
            if (n <= 0) break;
            const int result = mnl_cb_run(buffer.data(), static_cast<std::size_t>(n), request->nlmsg_seq, portId,
                                          onDiagMessage, &found);
            if (result <= MNL_CB_STOP) break;  // done, stopped, or an error such as ENOENT
        }
        if (found.any) return Socket{found.inode, found.owner};
    }
    return std::nullopt;
}

bool SourceApplications::holds(pid_t pid, const std::string& wanted) {
    const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdFolder.c_str());
    if (!dir) return false;
    bool found = false;
    // A socket's link text is short: a link that does not fit is not it.
    char link[64];
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        ++lastDescriptorsRead;
        const ssize_t n = readlinkat(dirfd(dir), entry->d_name, link, sizeof link);
        if (n == static_cast<ssize_t>(wanted.size()) && std::memcmp(link, wanted.data(), wanted.size()) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::optional<pid_t> SourceApplications::findHolder(std::uint64_t inode, uid_t user) {
    lastDescriptorsRead = 0;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    const auto remember = [&](pid_t pid) {
        std::erase(recentOwners, pid);
        recentOwners.insert(recentOwners.begin(), pid);
        if (recentOwners.size() > maxRecentOwners) recentOwners.pop_back();
        return pid;
    };
    // A remembered pid may since belong to someone else: it is checked like any other.
    for (const pid_t pid : std::vector(recentOwners))
        if (belongsTo(pid, user) && holds(pid, wanted)) return remember(pid);

    DIR* proc = opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<pid_t> owner;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (belongsTo(static_cast<pid_t>(pid), user) && holds(static_cast<pid_t>(pid), wanted)) {
            owner = remember(static_cast<pid_t>(pid));
            break;
        }
    }
    closedir(proc);
    return owner;
}

std::optional<std::string> SourceApplications::identifyProcess(pid_t pid) {
    const auto started = startTime(pid);
    if (!started) return std::nullopt;
    const auto key = std::make_pair(pid, *started);
    if (const auto cached = names.find(key); cached != names.end()) return cached->second;
    if (names.size() >= maxNames) names.clear();
    return names[key] = nameProcess(pid);
}

std::optional<std::string> SourceApplications::nameProcess(pid_t pid) {
    return applicationIdentifier(processFacts(pid));
}

}  // namespace norvane
