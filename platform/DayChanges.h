#pragma once
#include <functional>

namespace norvane {

// Tells when the local calendar day may have changed other than by the clock
// simply running past midnight: the time zone was changed, the clock was set,
// or the machine woke from sleep on another day. Day timers armed before such a
// change would wait for the old zone's midnight.
class DayChanges {
public:
    virtual ~DayChanges() = default;
    // Called on the main thread after such a change, with the process's time
    // zone already re-read. One observer; the blocker sets it once at creation.
    virtual void setObserver(std::function<void()> onDayChange) = 0;
};

}  // namespace norvane
