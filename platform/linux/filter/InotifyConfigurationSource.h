#pragma once
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "platform/FilterConfigurationSource.h"
#include "platform/Log.h"

namespace norvane {

// The saved filter configurations: each user's in a folder of its own,
// "<folder>/<uid>/<uid>.json", written by that user's application
// (atomically, by renaming a finished file over it). Only root can create a
// user's folder, so no user can put a file where another user's is looked for.
//
// What is trusted, checked on descriptors (openat from the folder above, never
// following a link):
//  - the top folder: a real directory owned by root, writable by nobody else;
//    otherwise no user's rules are read and one error is logged;
//  - a user's folder: a directory owned by that user, not group/world writable;
//  - the file: a regular file owned by that user, with one link (a hard link
//    to a file the user does not control is not theirs to give), not
//    group/world writable, at most maxFileBytes.
// Anything else counts as no configuration for that user, with an error in the
// log. Every user's folder is watched with inotify, and the top folder for
// users' folders coming and going; a top folder that is missing, or deleted
// or replaced later, is looked for again every retryEvery and read afresh once
// it is there. A file written in place is read once it is closed.
//
// Users are read smallest file first, so a user with a large rules file does
// not hold up everyone else's (the filter holds each user's new flows until
// that user's own rules are read).
//
// Each user's file is read at most once per reloadEvery (ReloadSchedule): a
// change soon after the last reading is read when that time is up, together
// with any changes after it, so a user rewriting their file in a loop never
// keeps the filter parsing, and the last write is always the one applied.
class InotifyConfigurationSource final : public FilterConfigurationSource {
public:
    // Larger files are not read. Together with the entry cap of the rules
    // (maxRulesEntries) this bounds what one user's rules can hold.
    static constexpr std::size_t maxFileBytes = 8u << 20;

    InotifyConfigurationSource(std::string folder, LogSink& log,
                               std::chrono::milliseconds retryEvery = std::chrono::seconds(1),
                               std::chrono::milliseconds reloadEvery = std::chrono::seconds(1));

    // Called on the source's thread each time every user present in the top
    // folder has been read afresh (the first reading, and any reading of them
    // all after the folder came back). Set before observe.
    std::function<void()> onAllRead;

    // The users with a folder of their own in `folder` (cheap: the names
    // only, nothing is read), so the filter knows whose rules to wait for.
    // None when the top folder is missing or not trusted.
    static std::set<UserId> usersWithFolders(const std::string& folder);

    [[nodiscard]] std::unique_ptr<Observation> observe(
        std::function<void(UserId user, std::optional<std::string> configuration)> onChange) override;

    // The user a folder name in the top folder belongs to (decimal uid).
    static std::optional<UserId> userOf(std::string_view folderName);
    // Whether the top folder may be trusted (see above); the reason when not.
    static bool trustedTop(int folderFd, std::string& reason);
    // Reads one user's configuration under the trust rules above; `topFd` is
    // the trusted top folder. Errors are logged.
    std::optional<std::string> read(int topFd, UserId user) const;

private:
    std::string folder;
    Logger filterLog;
    std::chrono::milliseconds retryEvery;
    std::chrono::milliseconds reloadEvery;
};

}  // namespace norvane
