// The files and folders the installer reads and places as root: only what
// root alone could have put there is believed, and each file is written whole
// (to "<name>.new", read back, then renamed) or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace norvane::installer {

namespace fs = std::filesystem;

bool writableByOthers(const struct stat& s);

// Every folder from / down to `folder` is root's, and none but a sticky one
// (like /tmp) lets others change it. Throws a Failure otherwise.
void requireRootsFolder(const fs::path& folder);

// A regular file of root's that nobody else may change, read whole.
std::string readRootsFile(const fs::path& path);

// Makes `folder` (and missing parents) root's, 0755; an existing one must be
// a real folder of root's, and loses any write access of others.
void prepareRootsFolder(const fs::path& folder);

// <configuration folder>/<uid>/, the user's own, 0700.
void prepareUserFolder(const fs::path& configuration, uid_t user);

// Writes `bytes` to `path` (root's, `mode`; an existing file there is
// replaced), flushes it to disk and reads it back: a short write, a full disk
// or a file size limit fails here, never later. Returns the written file's
// identity.
struct stat writeVerified(const fs::path& path, const std::string& bytes, mode_t mode);

// The folders from the highest missing one down to `folder` (none when it exists).
std::vector<fs::path> missingFolders(const fs::path& folder);

}  // namespace norvane::installer
