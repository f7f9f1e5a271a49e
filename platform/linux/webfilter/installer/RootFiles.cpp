#include "platform/linux/webfilter/installer/RootFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <iostream>
#include <system_error>

#include "platform/linux/webfilter/installer/Failure.h"

namespace norvane::installer {

void leave(const std::string& what, const std::string& why) {
    std::cerr << "norvane-webfilter-install: left " << what << ": " << why << std::endl;
}

bool writableByOthers(const struct stat& s) { return (s.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

void requireRootsFolder(const fs::path& folder) {
    fs::path walked = "/";
    for (const auto& part : folder) {
        if (part != "/") walked /= part;
        struct stat s {};
        if (lstat(walked.c_str(), &s) != 0) failSystem(walked);
        const bool last = walked == folder;
        if (!S_ISDIR(s.st_mode) || s.st_uid != 0 || (writableByOthers(s) && (last || !(s.st_mode & S_ISVTX))))
            fail(walked.string() + ": not a folder that only root can change");
    }
}

namespace {

// Reads what `fd` holds from its start.
bool readAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string readRootsFile(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failSystem(path);
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != 0 || writableByOthers(s)) {
        close(fd);
        fail(path.string() + ": not a file that only root can change");
    }
    std::string bytes;
    const bool read = readAll(fd, bytes);
    const int error = errno;
    close(fd);
    errno = error;
    if (!read) failSystem(path);
    return bytes;
}

void prepareRootsFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail(folder.string() + ": " + error.message());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failSystem(folder);
    struct stat s {};
    const bool ours = fstat(fd, &s) == 0 && s.st_uid == 0;
    const bool fixed = ours && fchmod(fd, 0755) == 0;
    close(fd);
    if (!fixed) fail(folder.string() + ": not root's folder");
}

void prepareUserFolder(const fs::path& configuration, uid_t user) {
    const passwd* account = getpwuid(user);
    if (!account) fail("no user " + std::to_string(user));
    const gid_t group = account->pw_gid;
    const int top = open(configuration.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) failSystem(configuration);
    const std::string name = std::to_string(user);
    if (mkdirat(top, name.c_str(), 0700) != 0 && errno != EEXIST) {
        close(top);
        failSystem(configuration / name);
    }
    const int fd = openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(top);
    if (fd < 0) failSystem(configuration / name);
    const bool done = fchown(fd, user, group) == 0 && fchmod(fd, 0700) == 0;
    close(fd);
    if (!done) failSystem(configuration / name);
}

struct stat writeVerified(const fs::path& path, const std::string& bytes, mode_t mode) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) failSystem(path);
    const auto failWith = [&](int error) {
        close(fd);
        unlink(path.c_str());
        errno = error;
        failSystem(path);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failWith(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) failWith(errno);
    std::string back;
    if (!readAll(fd, back)) failWith(errno);
    if (back != bytes) failWith(EIO);
    struct stat placed {};
    if (fstat(fd, &placed) != 0) failWith(errno);
    close(fd);
    return placed;
}

std::vector<fs::path> missingFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path up = folder; !up.empty() && up != up.root_path() && !fs::exists(fs::symlink_status(up));
         up = up.parent_path())
        missing.insert(missing.begin(), up);
    return missing;
}

}  // namespace norvane::installer
