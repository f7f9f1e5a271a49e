// What the installer placed, so that removal takes exactly that: each file
// with the identity it had when written (device, inode, size, modification
// time), each file it keeps writing or may leave half made ("made"), each
// folder that did not exist before, the unit, and the keys it merged into
// files that are not its own ("merged"). Kept in <installFolder>/installed.json,
// saved whole after every change.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace norvane::installer {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class InstallRecord {
public:
    // Reads the note at `path`; only one that root wrote is believed.
    explicit InstallRecord(fs::path path);

    [[nodiscard]] bool empty() const { return note.empty(); }
    [[nodiscard]] const fs::path& path() const { return file; }

    void placed(const fs::path& placedFile, const struct stat& identity);
    // The note of a placed file as it is (null when none), and putting one back.
    [[nodiscard]] Json placedNote(const fs::path& placedFile) const;
    void restorePlaced(const fs::path& placedFile, const Json& was);
    void made(const fs::path& madeFile) { add("made", madeFile); }
    void folder(const fs::path& folder) { add("folders", folder); }
    void unit(const fs::path& unitFile);
    // What was merged into a file that is not ours (see BrowserPolicies).
    [[nodiscard]] Json merged(const fs::path& mergedFile) const;
    void setMerged(const fs::path& mergedFile, const Json& mergeNote);

    const Json& operator[](const char* key) const;
    // Whether `placedFile` is still the file placed there.
    [[nodiscard]] bool unchanged(const std::string& placedFile) const;
    // Deletes the note (and a half-written one beside it).
    void forget();

private:
    void add(const char* key, const fs::path& entry);
    void save();

    fs::path file;
    Json note = Json::object();
};

}  // namespace norvane::installer
