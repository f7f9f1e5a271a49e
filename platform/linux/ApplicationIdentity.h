#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// What can be told about a running application, from its process and, where
// the desktop knows it, from its window. Every item may be missing.
struct ApplicationFacts {
    std::optional<std::string> flatpakId{};      // "name" of [Application] in the sandbox's /.flatpak-info
    std::optional<std::string> snapName{};       // <name> of an executable under /snap/<name>/
    std::optional<std::string> desktopFileId{};  // the desktop file (without ".desktop") it was launched from or matches
    std::optional<std::string> windowClass{};    // its window's WM_CLASS class
    std::optional<std::string> executable{};     // the file name of its executable
};

// The one identifier of an application, as the blocking tables name it: the
// first usable fact in the order Flatpak id, snap name, desktop-file id,
// window class, executable, passed through the alias table
// (DesktopIdentifiers). A fact that is empty, longer than 255 bytes or not
// valid UTF-8 is skipped. Nothing when no fact is usable.
std::optional<std::string> applicationIdentifier(const ApplicationFacts& facts);

// The process half of the facts, from /proc. Safe to run as root on any
// user's process: nothing inside the process's own file system is opened
// except its /.flatpak-info, and that only as a regular file found without
// following any link (RESOLVE_IN_ROOT, no symlinks, no magic links), opened
// non-blocking, not on FUSE, read up to a small limit. Reading /proc itself can
// still take time on a busy machine: callers on a latency-critical thread
// bound it themselves. Facts of a process that is gone are all missing.
ApplicationFacts processFacts(pid_t pid);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or
// code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace norvane
