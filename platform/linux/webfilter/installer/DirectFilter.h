// The filter without systemd (containers, the tests): this installer starts
// it in a session of its own, notes its pid in <installFolder>/norvane-webfilter.pid
// and stops it again by that note. What the unit would give it, the
// installer gives it here: a clean start and its runtime folder.
#pragma once

#include <filesystem>
#include <optional>

namespace norvane::installer {

namespace fs = std::filesystem;
class InstallRecord;

class DirectFilter {
public:
    DirectFilter(fs::path installFolder, fs::path socket, InstallRecord& record)
        : folder(std::move(installFolder)), socket(std::move(socket)), record(record) {}

    // Whether a filter that filters but does not listen for the applications
    // will do: not for a new install (no application would hear of a block),
    // but for the filter from before, started again after a failed one (its
    // packet rules matter more than its socket).
    enum class Listening { required, optional };

    // The filter this installer started before, while it runs: found by its
    // pid note and held by a pidfd, so a reused pid is never signalled.
    struct Running {
        int pidfd = -1;
        long pid = 0;
    };
    std::optional<Running> running() const;
    // Ends it (SIGTERM, then SIGKILL after 10 s), or at once by SIGKILL when
    // it has handed its packet rules to a successor: a filter from before
    // hand-overs removes every packet rule when asked to stop.
    enum class Ending { asked, killed };
    static void end(Running filter, Ending how);
    // Puts its pid note back after a successor that failed took it.
    void noteAgain(const Running& filter) const;

    // Stops the filter this installer started before, if it runs; whether one did.
    bool stop() const;
    // Makes the socket's folder (root's, 0755, as the unit's RuntimeDirectory=
    // would), starts the installed filter and waits until it says it is ready
    // (and listens for the applications, when required). Throws a Failure
    // (with the filter stopped) otherwise.
    // `readySeen`, when given, says whether the filter got as far as ready
    // (and so took the packet rules over from one still running) before a
    // later check failed.
    void start(Listening listening = Listening::required, bool* readySeen = nullptr) const;

private:
    fs::path folder;
    fs::path socket;
    InstallRecord& record;
};

// Whether a Unix socket listens at `path` (in this network namespace).
bool listeningAt(const fs::path& path);

}  // namespace norvane::installer
