/*
 * Reads the desktop entries of a list of folders and reads them again after a change. One GIO
 * monitor per folder reports to changed(), which restarts a one-shot timer; when that fires,
 * reread() replaces the whole set and then onChange is called. Monitors and timer both need a
 * running GLib main loop.
 */
#include "platform/linux/desktop/InstalledDesktopEntries.h"

#include "platform/linux/shell/XdgApplicationFolders.h"

namespace norvane {

InstalledDesktopEntries::InstalledDesktopEntries(std::vector<std::string> list) : folders(std::move(list)) {
    for (const auto& folder : folders) {
        GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
        // Watches a folder that is missing too, and notices when it comes.
        GObjectPtr<GFileMonitor> monitor(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
        // A folder without a monitor is still read by reread(); only its changes go unnoticed.
        if (!monitor) continue;
        g_signal_connect(monitor.get(), "changed",
                         G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                             static_cast<InstalledDesktopEntries*>(self)->changed();
                         }),
                         this);
        monitors.push_back(std::move(monitor));
    }
    reread();
}

std::unique_ptr<InstalledDesktopEntries> InstalledDesktopEntries::forXdgFolders() {
    return std::make_unique<InstalledDesktopEntries>(XdgApplicationFolders().folders());
}

InstalledDesktopEntries::~InstalledDesktopEntries() {
    // The timer and the signal handlers hold a bare `this`, so both must be gone before the
    // members are.
    if (settle) g_source_remove(settle);
    for (auto& monitor : monitors) {
        g_signal_handlers_disconnect_by_data(monitor.get(), this);
        g_file_monitor_cancel(monitor.get());
    }
}

void InstalledDesktopEntries::changed() {
    // Every change starts the wait again: a burst is read once, after it.
    if (settle) g_source_remove(settle);
    settle = g_timeout_add(settleMilliseconds, +[](gpointer self) -> gboolean {
        auto* entries = static_cast<InstalledDesktopEntries*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is cleared first: changed() or the
        // destructor would otherwise remove it again.
        entries->settle = 0;
        entries->reread();
        if (entries->onChange) entries->onChange();
        return G_SOURCE_REMOVE;
    }, this);
}

void InstalledDesktopEntries::reread() {
    // A reference taken from current() earlier dangles after this.
    entries = std::make_unique<DesktopEntries>(folders);
    ++count;
}

}  // namespace norvane
