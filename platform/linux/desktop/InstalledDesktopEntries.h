#pragma once
// The desktop entries of the application folders, kept current while the
// program runs: each folder is watched (GIO file monitors; a folder that does
// not exist yet is watched for too), and a burst of changes, such as a
// package being installed, is read again once, when it has settled.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/desktop/DesktopEntries.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

class InstalledDesktopEntries {
public:
    explicit InstalledDesktopEntries(std::vector<std::string> folders);
    // The folders of XdgApplicationFolders.
    static std::unique_ptr<InstalledDesktopEntries> forXdgFolders();
    ~InstalledDesktopEntries();
    InstalledDesktopEntries(const InstalledDesktopEntries&) = delete;
    InstalledDesktopEntries& operator=(const InstalledDesktopEntries&) = delete;

    [[nodiscard]] const DesktopEntries& current() const { return *entries; }
    // How many times the folders were read (the first reading included).
    [[nodiscard]] unsigned readings() const { return count; }

    // After the entries were read again (on the main thread).
    std::function<void()> onChange;

    // Quiet this long after the last change before the folders are read again.
    static constexpr unsigned settleMilliseconds = 400;

private:
    void changed();
    void reread();

    std::vector<std::string> folders;
    std::unique_ptr<DesktopEntries> entries;
    std::vector<GObjectPtr<GFileMonitor>> monitors;
    guint settle = 0;
    unsigned count = 0;
};

}  // namespace norvane
