#include "platform/linux/system/SystemDayChanges.h"

#include <ctime>

namespace norvane {
namespace {

// A zone change arrives as a burst of file events (a link replaced by rename);
// they are answered once, after the burst.
constexpr guint settleMilliseconds = 200;

}  // namespace

SystemDayChanges::SystemDayChanges(std::vector<std::string> zoneFiles) : seen(dateAndOffset()) {
    for (const auto& path : zoneFiles) {
        GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
        // Watching a file watches its folder, so the file may also appear later.
        GFileMonitor* monitor = g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        if (!monitor) continue;
        g_signal_connect(monitor, "changed", G_CALLBACK(zoneFileChanged), this);
        monitors.emplace_back(monitor);
    }
    minuteSource = g_timeout_add_seconds(60, +[](gpointer self) -> gboolean {
        static_cast<SystemDayChanges*>(self)->check();
        return G_SOURCE_CONTINUE;
    }, this);
}

SystemDayChanges::~SystemDayChanges() {
    for (auto& monitor : monitors) g_signal_handlers_disconnect_by_data(monitor.get(), this);
    if (minuteSource) g_source_remove(minuteSource);
    if (pendingSource) g_source_remove(pendingSource);
}

std::string SystemDayChanges::dateAndOffset() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (!localtime_r(&now, &parts)) return {};
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %z", &parts);
    return text;
}

void SystemDayChanges::check() {
    auto now = dateAndOffset();
    if (now == seen) return;
    seen = std::move(now);
    if (observer) observer();
}

void SystemDayChanges::zoneFileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
    auto* self = static_cast<SystemDayChanges*>(data);
    if (self->pendingSource) return;
    self->pendingSource = g_timeout_add(settleMilliseconds, +[](gpointer data) -> gboolean {
        auto* self = static_cast<SystemDayChanges*>(data);
        self->pendingSource = 0;
        self->announce();
        return G_SOURCE_REMOVE;
    }, self);
}

void SystemDayChanges::announce() {
    // The zone file changed: the day timer must follow the new zone even when
    // the date and offset happen to be the same now.
    seen = dateAndOffset();
    if (observer) observer();
}

}  // namespace norvane
