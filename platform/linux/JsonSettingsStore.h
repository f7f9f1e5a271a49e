#pragma once
#include <filesystem>
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace norvane {

// The user's settings as one JSON document (by default
// $XDG_CONFIG_HOME/norvane/defaults.json). Every change rewrites the document
// atomically: a temporary file beside it, flushed to disk, renamed over it.
// A document that cannot be read is kept aside as "<name>.corrupt" and the
// store starts empty, so nothing the user had is destroyed.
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
};

}  // namespace norvane
