#pragma once
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// One entry of a folder of installed applications.
struct ApplicationEntry {
    std::string path;                     // where it is; also gives its icon
    bool isApplication = false;           // a launchable application (not a folder, not a hidden entry)
    std::optional<std::string> identifier;  // the application's identifier, when it has one
    std::string displayName;              // the name users see, without any file extension
};

// The folders where installed applications are found.
class ApplicationFolders {
public:
    virtual ~ApplicationFolders() = default;
    // The folders in the order they are searched; earlier ones win.
    [[nodiscard]] virtual std::vector<std::string> folders() const = 0;
    // The direct entries of a folder, in the order the system lists them; empty
    // when the folder cannot be read.
    [[nodiscard]] virtual std::vector<ApplicationEntry> entries(const std::string& folder) const = 0;
};

}  // namespace norvane
