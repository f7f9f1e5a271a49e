#pragma once
// Day changes on Linux: the system time zone file (/etc/localtime, and
// /etc/timezone where it exists) is watched, and once a minute the local date
// and UTC offset are compared with the last ones seen, which also catches a
// wake from sleep on another day and a clock that was set. Before telling the
// observer, the process re-reads its time zone (tzset): the C library's
// localtime_r keeps the zone it first read until then.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/DayChanges.h"
#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

class SystemDayChanges final : public DayChanges {
public:
    // `zoneFiles` are watched for changes (the system's by default).
    explicit SystemDayChanges(std::vector<std::string> zoneFiles = {"/etc/localtime", "/etc/timezone"});
    ~SystemDayChanges() override;
    SystemDayChanges(const SystemDayChanges&) = delete;
    SystemDayChanges& operator=(const SystemDayChanges&) = delete;

    void setObserver(std::function<void()> onDayChange) override { observer = std::move(onDayChange); }
    // Re-reads the zone and tells the observer when the local date or the
    // offset differ from the last ones seen (what the minute check does).
    void check();

private:
    static void zoneFileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
    [[nodiscard]] static std::string dateAndOffset();
    void announce();

    std::function<void()> observer;
    std::vector<GObjectPtr<GFileMonitor>> monitors;
    std::string seen;
    guint minuteSource = 0;
    guint pendingSource = 0;
};

}  // namespace norvane
