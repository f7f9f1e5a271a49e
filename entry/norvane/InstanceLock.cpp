#include "entry/norvane/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/system/XdgFolders.h"

namespace norvane {
namespace {

std::string hostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "this host";
}

// What the holder wrote: "<pid> <host>".
std::string holderOf(int fd) {
    char text[300] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::string note = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    if (const auto end = note.find('\n'); end != std::string::npos) note.resize(end);
    const auto space = note.find(' ');
    if (note.empty() || space == std::string::npos) return "another process";
    return "process " + note.substr(0, space) + " on " + note.substr(space + 1);
}

}  // namespace

InstanceLock::InstanceLock(const std::vector<std::filesystem::path>& folders, LogSink& sink) {
    const Logger log(sink, "com.wrenfield.app", "shell");
    for (const auto& folder : folders) {
        if (folder.empty()) continue;  // no home: nothing is written there either
        const auto path = folder / fileName;
        const int fd = makePrivateFolder(folder) ? open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
            log.error("cannot lock " + path.string() + ": " + (fd < 0 ? std::strerror(errno) : "not a file of this user"));
            if (fd >= 0) close(fd);
            continue;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                holder = holderOf(fd);
                contested = folder;
                close(fd);
                for (const int held : locks) close(held);
                locks.clear();
                return;
            }
            log.error("cannot lock " + path.string() + ": " + std::strerror(errno));
            close(fd);
            continue;
        }
        const std::string note = std::to_string(getpid()) + " " + hostName() + "\n";
        if (ftruncate(fd, 0) != 0 || pwrite(fd, note.data(), note.size(), 0) != static_cast<ssize_t>(note.size()))
            log.error("cannot note this process in " + path.string());
        locks.push_back(fd);
    }
}

InstanceLock::~InstanceLock() {
    for (const int fd : locks) close(fd);
}

}  // namespace norvane
