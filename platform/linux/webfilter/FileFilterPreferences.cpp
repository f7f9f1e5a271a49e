/*
 * Loads and saves one user's filter configuration as a JSON file, doing the disk work inside the
 * call and leaving just the answer to the main loop. Type, owner and size are judged on the opened
 * descriptor rather than on the path, so replacing the name between the check and the use changes
 * nothing. Saving checks the caps and the folder before it creates a file. Errors travel as text,
 * and an empty text means success.
 */
#include "platform/linux/webfilter/FileFilterPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace norvane {
namespace {

// Reads errno, so it has to be called before another system call can overwrite it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

// write() may take fewer bytes than asked, so each round continues at `done`. A result of 0 counts
// as failure, which keeps the loop from spinning without progress.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileFilterPreferences::FileFilterPreferences(MainLoop& loop, std::string configurationFolder, uid_t user)
    : loop(loop), folder(std::move(configurationFolder)), user(user) {}

std::string FileFilterPreferences::userFolder() const { return folder + "/" + std::to_string(user); }

std::string FileFilterPreferences::filePath() const { return userFolder() + "/" + std::to_string(user) + ".json"; }

void FileFilterPreferences::load(std::function<void(Loaded)> done) {
    // The capture runs read() on the caller's thread before the task is posted. The lambda is
    // mutable so that the result can be moved out to `done`.
    loop.post([done = std::move(done), loaded = read()]() mutable { done(std::move(loaded)); });
}

void FileFilterPreferences::save(const FilterConfiguration& configuration, std::function<void(std::string)> done) {
    loop.post([done = std::move(done), error = write(configuration)] { done(error); });
}

FilterPreferences::Loaded FileFilterPreferences::read() const {
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_NONBLOCK keeps the open from
    // hanging on a FIFO before the type check below can reject it.
    const FileDescriptor file(open(filePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT) return {FilterConfiguration{}, {}};
        return {std::nullopt, systemError(filePath())};
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) return {std::nullopt, systemError(filePath())};
    if (!S_ISREG(status.st_mode)) return {std::nullopt, filePath() + ": not a regular file"};
    if (status.st_uid != user) return {std::nullopt, filePath() + ": owned by another user"};
    // Checked before the buffer is allocated from the size. A file of exactly 8388608 bytes still
    // passes.
    if (static_cast<std::size_t>(status.st_size) > maxFileBytes) return {std::nullopt, filePath() + ": too large"};
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {std::nullopt, systemError(filePath())};
        // The file shrank after fstat; the resize below then drops the unread zero bytes.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    // With exceptions switched off, bad JSON gives a discarded value. An empty file ends that way
    // too, unlike a missing one, which means defaults.
    const Json saved = Json::parse(text, nullptr, false);
    if (saved.is_discarded() || !saved.is_object()) return {std::nullopt, filePath() + ": not a saved configuration"};
    return {FilterConfiguration::fromJson(saved), {}};
}

std::string FileFilterPreferences::write(const FilterConfiguration& configuration) const {
    if (configuration.provider) {
        std::size_t entries = 0;
        // The cap is on the sum: 60000 blocked and 40001 exempt entries make 100001 and are
        // refused, though neither list is too long alone. A key that is absent or not an array
        // adds nothing.
        for (const char* key : {"blocked", "allowOnly", "browsers", "exempt"})
            if (const auto list = configuration.provider->vendorConfiguration.find(key);
                list != configuration.provider->vendorConfiguration.end() && list->is_array())
                entries += list->size();
        if (entries > maxRulesEntries)
            return "the rules hold " + std::to_string(entries) + " entries, more than the filter reads (" +
                   std::to_string(maxRulesEntries) + ")";
    }
    // Invalid UTF-8 is replaced instead of throwing, so a bad string cannot make the save throw
    // here. The size is then measured on the exact bytes to be written.
    const std::string text = configuration.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > maxFileBytes)
        return "the rules take " + std::to_string(text.size()) + " bytes, more than the filter reads (" +
               std::to_string(maxFileBytes) + ")";
    // The file is created, renamed and removed relative to this descriptor, so it lands in the
    // folder that was checked even if the path is changed meanwhile.
    const FileDescriptor directory(open(userFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.fd < 0) {
        if (errno == ENOENT) return userFolder() + ": missing (the filter is not installed for this user)";
        return systemError(userFolder());
    }
    struct stat status {};
    if (fstat(directory.fd, &status) != 0) return systemError(userFolder());
    // The filter would not trust a file in it: say so now rather than save for nothing.
    if (status.st_uid != user || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return userFolder() + ": not this user's own folder";

    static std::atomic<unsigned> counter{0};
    const std::string name = std::to_string(user) + ".json";
    // Process id and counter keep concurrent saves apart: user 1000 in process 4321 first writes
    // ".1000.json.4321.0". O_EXCL below fails rather than reuse an existing file.
    const std::string temporary = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++);
    const int fd = openat(directory.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return systemError(userFolder() + "/" + temporary);
    const FileDescriptor file(fd);
    // The order matters: the contents must be on disk before the rename, or a crash could leave
    // the final name on an incomplete file.
    if (!writeAll(file.fd, text) || fsync(file.fd) != 0 ||
        renameat(directory.fd, temporary.c_str(), directory.fd, name.c_str()) != 0) {
        // The message is built first because unlinkat may change errno.
        std::string error = systemError(filePath());
        unlinkat(directory.fd, temporary.c_str(), 0);
        return error;
    }
    // The rename itself is durable once the folder is.
    if (fsync(directory.fd) != 0) return systemError(userFolder());
    return {};
}

}  // namespace norvane
