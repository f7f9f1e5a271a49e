#pragma once
#include <filesystem>
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace norvane {

// The user's settings as one JSON document (by default
// $XDG_CONFIG_HOME/norvane/defaults.json). Every change rewrites the document
// atomically: a temporary file beside it, flushed to disk, renamed over it.
// A document that does not parse is kept aside as "<name>.corrupt" (or
// ".corrupt.1", ... when earlier copies exist) and the store starts empty; a
// file that exists but cannot be read at all (no permission, a disk error, a
// folder in its place) is never written over: the store starts empty and keeps
// changes in memory only. Nothing the user had is destroyed.
class JsonSettingsStore final : public SettingsStore {
public:
    JsonSettingsStore(std::filesystem::path file, LogSink& log);

    [[nodiscard]] std::optional<Json> value(std::string_view key) const override;
    void setValue(std::string_view key, Json value) override;
    void removeValue(std::string_view key) override;

    // The default document of the current user.
    static std::filesystem::path defaultFile();

private:
    void load();
    void save();

    std::filesystem::path file;
    Logger log;
    Json document = Json::object();
    bool readOnly = false;  // the file exists but could not be read
    bool folderMade = false;  // the file's folder exists, private, since the first save
};

}  // namespace norvane
