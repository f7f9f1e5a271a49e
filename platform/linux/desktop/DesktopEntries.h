#pragma once
// The desktop's launcher entries (".desktop" files of the XDG data folders),
// indexed to tell which application a window or process belongs to.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/ApplicationIdentity.h"

namespace norvane {

struct DesktopEntry {
    std::string id;                              // file name without ".desktop"
    std::string name;                            // Name, for the user's language
    std::optional<std::string> startupWmClass;  // StartupWMClass
    std::optional<std::string> flatpakId;       // X-Flatpak
    std::optional<std::string> snapName;        // X-SnapInstanceName, else <name> of Exec's /snap/bin/<name>[.<app>]
    std::string program;                         // base name of Exec's program ("env", "flatpak run" skipped)
    bool shown = true;                           // neither Hidden nor NoDisplay

    // What the entry tells of the application it launches; its identifier is
    // applicationIdentifier() of these, the same function that names running
    // applications, so a pick and the windows of what was picked agree.
    [[nodiscard]] ApplicationFacts facts() const;
};

class DesktopEntries {
public:
    // Reads every entry of `folders`, earlier folders winning per id. Entries
    // whose id or name is not valid UTF-8 are skipped.
    explicit DesktopEntries(const std::vector<std::string>& folders);
    // One file: nothing when it is no readable application entry or its file
    // name is not valid UTF-8.
    static std::optional<DesktopEntry> read(const std::string& path);

    [[nodiscard]] const DesktopEntry* byId(const std::string& id) const;
    // StartupWMClass equal to `wmClass`, ignoring ASCII case.
    [[nodiscard]] const DesktopEntry* byStartupWmClass(const std::string& wmClass) const;
    // Exec's program equal to `program`.
    [[nodiscard]] const DesktopEntry* byProgram(const std::string& program) const;
    [[nodiscard]] size_t size() const { return entries.size(); }

private:
    std::vector<DesktopEntry> entries;
    std::map<std::string, size_t> ids;
    std::map<std::string, size_t> wmClasses;       // lower-cased
    std::map<std::string, size_t> programs;
};

}  // namespace norvane
