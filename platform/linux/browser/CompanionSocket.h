#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace norvane {

// Where the application listens for the browser hosts of its user:
// $XDG_RUNTIME_DIR/norvane/browser.sock. The runtime folder belongs to the
// user alone; the norvane folder in it is made private (0700) and must belong
// to this user. Nothing when XDG_RUNTIME_DIR is unset, not absolute, or the
// path would not fit a socket address.
std::optional<std::filesystem::path> companionSocketPath();

// Makes the socket's folder if needed and checks it: a real folder (not a
// link) of this user that only this user can enter. False with the reason.
bool prepareCompanionFolder(const std::filesystem::path& folder, std::string& error);

// The user of the process at the other end of a connected Unix socket, as
// the kernel recorded it at connect time; nothing when it cannot tell.
std::optional<uid_t> socketPeerUser(int fd);

// A listening socket at `path` (a stale socket there is replaced; one that a
// running process still listens at is not), made non-blocking and
// close-on-exec; -1 with the reason.
int listenAt(const std::filesystem::path& path, std::string& error);
// A connection to `path`, blocking, close-on-exec; -1 with the reason.
int connectTo(const std::filesystem::path& path, std::string& error);

}  // namespace norvane
