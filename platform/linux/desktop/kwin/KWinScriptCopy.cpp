/*
 * Makes the random token and the on-disk script copy that one load into KWin uses. The caller
 * takes a token from newScriptToken and a folder, by default from defaultScriptFolder, and hands
 * both to writeScriptCopy. That reads the bundle's script first, then prepares the folder, then
 * replaces the file, so an unreadable source leaves the folder untouched. Failures come back as an
 * empty value, and writeScriptCopy also fills in the reason.
 */
#include "platform/linux/desktop/kwin/KWinScriptCopy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace norvane {
namespace {

// Reads errno, so it has to follow the failed call directly, before another call overwrites it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Makes the folder if needed: a real folder (not a link) of this user that
// only this user can enter.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string& error) {
    // EEXIST passes whatever has that name; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot make " + folder.string());
        return false;
    }
    struct stat info {};
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test.
    if (::lstat(folder.c_str(), &info) != 0) {
        error = systemError("cannot look at " + folder.string());
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = folder.string() + " is not a folder of this user";
        return false;
    }
    // The mask takes in the setuid, setgid and sticky bits: both 0755 and 01700 are set back to
    // 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = systemError("cannot make " + folder.string() + " private");
        return false;
    }
    return true;
}

}  // namespace

std::string newScriptToken() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3f adds "3f".
        token += digits[b >> 4];
        token += digits[b & 0xf];
    }
    return token;
}

std::optional<std::filesystem::path> defaultScriptFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    return std::filesystem::path(runtime) / "norvane";
}

std::optional<std::filesystem::path> writeScriptCopy(const std::filesystem::path& folder,
                                                     const std::filesystem::path& bundleScript,
                                                     const std::string& token, std::string& error) {
    if (token.empty()) {
        error = "no random token for the script";
        return std::nullopt;
    }
    std::ifstream in(bundleScript);
    if (!in) {
        error = "cannot read " + bundleScript.string();
        return std::nullopt;
    }
    std::stringstream body;
    body << in.rdbuf();
    if (!preparePrivateFolder(folder, error)) return std::nullopt;
    const auto path = folder / "kwin-script.js";
    // A file left by an earlier run (or put there) is replaced, never followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = systemError("cannot replace " + path.string());
        return std::nullopt;
    }
    // O_EXCL makes this fail if the name has come back since the unlink, so the text goes only
    // into a file created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = systemError("cannot write " + path.string());
        return std::nullopt;
    }
    // Hexadecimal digits need no escaping inside the quotes.
    const std::string text = "const token = \"" + token + "\";\n" + body.str();
    size_t written = 0;
    // write may take only part of the text, so the loop goes on from the first unwritten byte.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // A failed write may be reported only at close, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (written != text.size() || !closed) {
        error = "cannot write " + path.string();
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace norvane
