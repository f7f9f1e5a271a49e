#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/FilterPreferences.h"
#include "platform/MainLoop.h"

namespace norvane {

// This user's filter configuration as a file the filter reads:
// <folder>/<uid>/<uid>.json, where <folder> is the configuration folder the
// filter's manifest names and <uid>/ is the user's own folder, made by the
// filter's installer (root owns <folder>; nobody else can add to it).
// Saving replaces the file atomically (temp file in the same folder, fsync,
// rename, fsync of the folder), so the filter never reads a torn file.
// The work is done inside the call; the answer is posted to the loop.
class FileFilterPreferences final : public FilterPreferences {
public:
    // The filter's caps (its configuration source and saved-configuration
    // reader): it ignores a larger file, or one with more texts in the four
    // rule lists together, so saving one fails here instead and the rules in
    // force stay.
    static constexpr std::size_t maxFileBytes = 8u << 20;
    static constexpr std::size_t maxRulesEntries = 100000;

    FileFilterPreferences(MainLoop& loop, std::string configurationFolder, uid_t user);

    // Missing file: a default (disabled) configuration. A file that is not
    // this user's, not a regular file, too large or not JSON: an error.
    void load(std::function<void(Loaded)> done) override;
    // The user's folder missing (the filter was never installed for this
    // user) or not this user's, or rules beyond the filter's caps: an error,
    // nothing written.
    void save(const FilterConfiguration& configuration, std::function<void(std::string error)> done) override;

    [[nodiscard]] std::string userFolder() const;
    [[nodiscard]] std::string filePath() const;

private:
    Loaded read() const;
    std::string write(const FilterConfiguration& configuration) const;

    MainLoop& loop;
    std::string folder;
    uid_t user;
};

}  // namespace norvane
