// The filter without systemd (containers, the tests): this installer starts
// it in a session of its own, notes its pid in <installFolder>/norvane-webfilter.pid
// and stops it again by that note. What the unit would give it, the
// installer gives it here: a clean start and its runtime folder.
#pragma once

#include <filesystem>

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

    // Stops the filter this installer started before, if it runs; whether one did.
    bool stop() const;
    // Makes the socket's folder (root's, 0755, as the unit's RuntimeDirectory=
    // would), starts the installed filter and waits until it says it is ready
    // (and listens for the applications, when required). Throws a Failure
    // (with the filter stopped) otherwise.
    void start(Listening listening = Listening::required) const;

private:
    fs::path folder;
    fs::path socket;
    InstallRecord& record;
};

// Whether a Unix socket listens at `path` (in this network namespace).
bool listeningAt(const fs::path& path);

}  // namespace norvane::installer
