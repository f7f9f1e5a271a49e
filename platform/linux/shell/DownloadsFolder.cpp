/*
 * Picks the downloads folder and stores finished downloads there without replacing anything.
 * saveAsNewFile opens the folder and the source first, cleans the suggested name with
 * safeFileName, then tries numbered variants until one can be created, and copies the bytes into
 * it. Failures come back as text, so the helpers leave errno untouched for the caller to
 * translate.
 */
#include "platform/linux/shell/DownloadsFolder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/system/XdgFolders.h"

namespace norvane {
namespace {

// Leaves room for the number added later: " (1000)" is 7 bytes, so a name reaches 207 at most.
constexpr size_t longestName = 200;

std::string systemError(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The name with " (n)" before its extension; a leading dot is not one.
std::string numbered(const std::string& name, int n) {
    // The first attempt keeps the plain name. Only the last dot counts, so "a.tar.gz" with 2
    // becomes "a.tar (2).gz".
    if (n == 1) return name;
    const auto dot = name.rfind('.');
    const auto stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const auto extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(n) + ")" + extension;
}

// Returns false with errno still set by the failing read or write. Interrupted calls are retried.
bool copyAll(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked, so the rest of the buffer is offered again.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

}  // namespace

std::filesystem::path userDownloadsFolder() {
    // A relative setting is ignored in favour of the home folder.
    if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); configured && *configured == '/')
        return configured;
    const auto home = homeFolder();
    return home.empty() ? home : home / "Downloads";
}

std::string safeFileName(const std::string& suggested) {
    // With no slash the whole name stays; "a/b/" leaves nothing and ends as "download".
    std::string name = suggested.substr(suggested.rfind('/') == std::string::npos ? 0 : suggested.rfind('/') + 1);
    for (auto& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // An extension is kept only up to 16 bytes, dot included. A 210-byte name ending in ".pdf" has
    // its stem cut to 196, which makes 200 again.
    if (name.size() > longestName) {
        const auto dot = name.rfind('.');
        std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        std::string stem = name.substr(0, longestName - extension.size());
        // Never end inside a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        // The loop above stops at the lead byte, which would be invalid without its continuation
        // bytes.
        if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80)) stem.pop_back();
        name = stem + extension;
    }
    return name.empty() ? "download" : name;
}

std::variant<std::filesystem::path, std::string> saveAsNewFile(const std::filesystem::path& folder,
                                                               const std::string& suggested,
                                                               const std::filesystem::path& source) {
    if (folder.empty()) return std::string("There is no downloads folder (no home folder)");
    std::error_code made;
    // The error is not checked here because a folder that could not be made fails to open just
    // below.
    std::filesystem::create_directories(folder, made);
    // Creating and unlinking go through this descriptor, so both act on the same folder even if
    // its path is renamed meanwhile.
    Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (directory.fd < 0) return "Cannot open " + folder.string() + ": " + systemError(errno);
    Descriptor input{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (input.fd < 0) return "Cannot read the download: " + systemError(errno);
    const std::string name = safeFileName(suggested);
    for (int n = 1; n <= 1000; ++n) {
        const std::string candidate = numbered(name, n);
        // O_EXCL with O_CREAT refuses any existing name, a link included,
        // whether or not it points anywhere.
        Descriptor output{::openat(directory.fd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   0644)};
        if (output.fd < 0) {
            // Nothing has been read from the input yet, so the next number starts with the whole
            // source.
            if (errno == EEXIST) continue;
            return "Cannot save " + candidate + " in " + folder.string() + ": " + systemError(errno);
        }
        // fsync brings out delayed write errors before success is reported; it is skipped when the
        // copy failed, which keeps that errno.
        if (!copyAll(input.fd, output.fd) || ::fsync(output.fd) != 0) {
            // Taken before unlinkat, which may change errno.
            const std::string why = systemError(errno);
            ::unlinkat(directory.fd, candidate.c_str(), 0);
            return "Cannot write " + candidate + " in " + folder.string() + ": " + why;
        }
        return folder / candidate;
    }
    return "Too many files named like " + name + " in " + folder.string();
}

}  // namespace norvane
