#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// What can be told about a running application, from its process and, where
// the desktop knows it, from its window. Every item may be missing.
//
// Most facts are claims: a program chooses its own window class, launch
// environment and executable file name, and a program in a mount namespace
// of its own (an unprivileged user can make one) chooses what its
// /.flatpak-info says. A fact is *vouched* for when the application could not
// have chosen it: an executable that only an administrator could have put
// where it is, or a /.flatpak-info that only an administrator could have
// written. Only vouched facts may give an application an identity that is
// never blocked (see vouchedIdentifier()).
struct ApplicationFacts {
    std::optional<std::string> flatpakId{};      // "name" of [Application] in the sandbox's /.flatpak-info
    std::optional<std::string> snapName{};       // <name> of an executable under /snap/<name>/
    std::optional<std::string> desktopFileId{};  // the desktop file (without ".desktop") it was launched from or matches
    std::optional<std::string> windowClass{};    // its window's WM_CLASS class
    std::optional<std::string> executable{};     // the file name of its executable
    // The sandbox's /.flatpak-info belongs to root (a setuid sandbox wrote it).
    bool flatpakIdVouched = false;
    // The executable, as this process's own file system sees it, is a file
    // owned by root that only root can change, in a folder that only root can
    // change (so neither a copy nor a hard link made by a user).
    bool executableVouched = false;
};

// The one identifier of an application, as the blocking tables name it: the
// first usable fact in the order Flatpak id, snap name, desktop-file id,
// window class, executable, passed through the alias table
// (DesktopIdentifiers). A fact that is empty, longer than 255 bytes or not
// valid UTF-8 is skipped. Nothing when no fact is usable.
std::optional<std::string> applicationIdentifier(const ApplicationFacts& facts);
// The identifier of every usable fact, in that same order (repeats kept);
// applicationIdentifier() is the first of them.
std::vector<std::string> identifierCandidates(const ApplicationFacts& facts);

// The identifier that the vouched facts alone give (Flatpak id, then
// executable), or nothing when no fact is vouched for.
std::optional<std::string> vouchedIdentifier(const ApplicationFacts& facts);

// The process half of the facts, from /proc. Safe to run as root on any
// user's process: nothing inside the process's own file system is opened
// except its /.flatpak-info, and that only for a process in another mount
// namespace than ours (a sandbox: on the host, "/" is our own root), only as
// a regular file found without following any link (RESOLVE_IN_ROOT, no
// symlinks, no magic links), opened non-blocking, not on FUSE, read up to a
// small limit. Reading /proc itself can still take time on a busy machine:
// callers on a latency-critical thread bound it themselves. Facts of a
// process that is gone are all missing.
ApplicationFacts processFacts(pid_t pid);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace norvane
