#pragma once
#include <string>

#include "platform/FilterConfigurationSource.h"
#include "platform/Log.h"

namespace norvane {

// The saved filter configurations in one folder: "<uid>.json" for each user,
// written by that user's application (atomically, by renaming a finished file
// over it). A file counts for its user only when it is a regular file owned by
// that user and opened without following a link; anything else is ignored
// with an error in the log, so no user can set rules for another's traffic.
// The folder is watched with inotify; a file written in place is read once
// it is closed, never while it is being written.
class InotifyConfigurationSource final : public FilterConfigurationSource {
public:
    InotifyConfigurationSource(std::string folder, LogSink& log);

    [[nodiscard]] std::unique_ptr<Observation> observe(
        std::function<void(UserId user, std::optional<std::string> configuration)> onChange) override;

    // The user a file name in the folder belongs to, if it is one of ours.
    static std::optional<UserId> userOf(std::string_view fileName);
    // Reads one user's configuration under the trust rules above.
    std::optional<std::string> read(UserId user) const;

    // Larger files are not read (a million blocked hosts take about 30 MB).
    static constexpr std::size_t maxFileBytes = 256u << 20;

private:
    std::string folder;
    Logger filterLog;
};

}  // namespace norvane
