#include "platform/linux/desktop/ApplicationIdentity.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/linux/desktop/DesktopIdentifiers.h"

namespace norvane {
namespace {

constexpr std::size_t maxIdentifierBytes = 255;
constexpr std::size_t maxFlatpakInfoBytes = 1 << 16;
constexpr std::size_t maxEnvironmentBytes = 1 << 20;
#ifndef FUSE_SUPER_MAGIC
constexpr long FUSE_SUPER_MAGIC = 0x65735546;
#endif

// Owns a descriptor.
struct Fd {
    int fd = -1;
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string readAll(int fd, std::size_t limit) {
    std::string text;
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string readLinkAt(int dir, const char* name) {
    char buffer[4096];
    const ssize_t n = readlinkat(dir, name, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string basename(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Whether the process lives in another mount namespace than this one. Only
// then is its "/" a root of its own; on the host a /.flatpak-info would be
// the machine's own file. Unknown counts as the same.
bool ownMountNamespace(int procDir) {
    struct stat theirs {};
    struct stat ours {};
    if (fstatat(procDir, "ns/mnt", &theirs, 0) != 0 || stat("/proc/self/ns/mnt", &ours) != 0) return false;
    return theirs.st_ino != ours.st_ino || theirs.st_dev != ours.st_dev;
}

bool pseudoFileSystem(const struct statfs& system) {
    return system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC || system.f_type == DEBUGFS_MAGIC ||
           system.f_type == SECURITYFS_MAGIC || system.f_type == CGROUP2_SUPER_MAGIC;
}

bool onlyRootCanChange(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct FlatpakInfo {
    std::string name;
    bool vouched = false;
};

// The sandbox's /.flatpak-info, opened inside the process's own root without
// following anything the process could have planted: a FIFO or device is not
// a regular file, a link is refused, a FUSE file could block a read.
std::optional<FlatpakInfo> flatpakInfo(int procDir) {
    if (!ownMountNamespace(procDir)) return std::nullopt;
    const Fd root(openat(procDir, "root", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return std::nullopt;
    open_how how{};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS;
    const Fd file(static_cast<int>(syscall(SYS_openat2, root.fd, ".flatpak-info", &how, sizeof how)));
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    struct statfs system {};
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (fstatfs(file.fd, &system) != 0 || system.f_type == FUSE_SUPER_MAGIC) return std::nullopt;
    const std::string text = readAll(file.fd, maxFlatpakInfoBytes);
    bool inApplication = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (line.starts_with('[')) inApplication = line == "[Application]";
        // Unprivileged sandboxes write the file as the user, who could also
        // have made one: only root's own file is vouched for, and only one on
        // a real file system (a user's namespace can mount a root-owned
        // /proc or /sys file, whose text the user chose, in its place).
        else if (inApplication && line.starts_with("name="))
            return FlatpakInfo{std::string(line.substr(5)), onlyRootCanChange(info) && !pseudoFileSystem(system)};
        at = end + 1;
    }
    return std::nullopt;
}

// The executable is the kernel's, but its name is the path it was started
// by: a user can copy or hard-link any program under any name into a folder
// of theirs. A root-owned file in a root-owned folder that no one else can
// write was put there by an administrator. Only judged in our own mount
// namespace, where the path means what it means to us.
bool executableVouched(int procDir, const std::string& path) {
    if (ownMountNamespace(procDir) || !path.starts_with('/')) return false;
    struct stat file {};
    struct stat folder {};
    if (fstatat(procDir, "exe", &file, 0) != 0 || !S_ISREG(file.st_mode) || !onlyRootCanChange(file)) return false;
    const auto slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    // The kernel names a running file by where its link is now, also after
    // an upgrade deleted it: such a place is still one only root controls.
    return lstat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && onlyRootCanChange(folder);
}

// Set by GLib's launcher and inherited by children, so it names only the
// process whose pid it records.
std::optional<std::string> launchedDesktopId(int procDir, pid_t pid) {
    const Fd environ(openat(procDir, "environ", O_RDONLY | O_CLOEXEC));
    if (environ.fd < 0) return std::nullopt;
    const std::string environment = readAll(environ.fd, maxEnvironmentBytes);
    std::string file;
    std::string launchedPid;
    for (std::size_t at = 0; at < environment.size();) {
        const auto end = std::min(environment.find('\0', at), environment.size());
        const std::string_view entry(environment.data() + at, end - at);
        if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) file = entry.substr(26);
        if (entry.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) launchedPid = entry.substr(30);
        at = end + 1;
    }
    if (file.empty() || launchedPid != std::to_string(pid)) return std::nullopt;
    std::string id = basename(file);
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id.empty() ? std::nullopt : std::optional(id);
}

std::optional<std::string> usable(const std::optional<std::string>& fact) {
    if (!fact || fact->empty() || fact->size() > maxIdentifierBytes || !isValidUtf8(*fact)) return std::nullopt;
    return blockingIdentifier(*fact);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2;
            point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = point << 6 | (next & 0x3f);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

std::vector<std::string> identifierCandidates(const ApplicationFacts& facts) {
    std::vector<std::string> out;
    for (const auto* fact : {&facts.flatpakId, &facts.snapName, &facts.desktopFileId, &facts.windowClass,
                             &facts.executable})
        if (auto identifier = usable(*fact)) out.push_back(std::move(*identifier));
    return out;
}

std::optional<std::string> applicationIdentifier(const ApplicationFacts& facts) {
    auto candidates = identifierCandidates(facts);
    if (candidates.empty()) return std::nullopt;
    return std::move(candidates.front());
}

std::optional<std::string> vouchedIdentifier(const ApplicationFacts& facts) {
    ApplicationFacts vouched;
    if (facts.flatpakIdVouched) vouched.flatpakId = facts.flatpakId;
    if (facts.executableVouched) vouched.executable = facts.executable;
    return applicationIdentifier(vouched);
}

ApplicationFacts processFacts(pid_t pid) {
    ApplicationFacts facts;
    if (pid <= 0) return facts;
    const Fd procDir(open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (procDir.fd < 0) return facts;
    std::string executable = readLinkAt(procDir.fd, "exe");
    // An upgraded application keeps running the file that was replaced.
    if (executable.ends_with(" (deleted)")) executable.resize(executable.size() - 10);
    if (executable.empty()) return facts;  // gone, or a kernel thread
    facts.executable = basename(executable);
    facts.executableVouched = executableVouched(procDir.fd, executable);
    // /snap/<name>/<revision>/...
    if (executable.starts_with("/snap/")) {
        const std::string_view rest = std::string_view(executable).substr(6);
        const auto slash = rest.find('/');
        if (slash != std::string_view::npos && slash > 0) facts.snapName = std::string(rest.substr(0, slash));
    }
    if (auto info = flatpakInfo(procDir.fd)) {
        facts.flatpakId = std::move(info->name);
        facts.flatpakIdVouched = info->vouched;
    }
    facts.desktopFileId = launchedDesktopId(procDir.fd, pid);
    return facts;
}

}  // namespace norvane
