#pragma once
#include <memory>

#include "platform/MainLoop.h"

namespace norvane {

// The GLib default main context. Date timers use a realtime timerfd, so they
// fire at the wall-clock date even across suspend or a clock change; intervals
// use GLib's monotonic timeouts.
class GlibMainLoop final : public MainLoop {
public:
    GlibMainLoop();
    ~GlibMainLoop() override;

    TimerHandle fireAt(Instant when, std::function<void()> onFire) override;
    TimerHandle fireAfter(Duration delay, std::function<void()> onFire) override;
    TimerHandle repeat(Duration every, std::function<void()> onTick) override;
    // Posted tasks wait in one queue drained by a single idle source per turn,
    // so a burst of tasks costs one dispatch rather than one GSource each.
    void post(std::function<void()> task) override;

private:
    struct TaskQueue;
    std::shared_ptr<TaskQueue> tasks;
};

}  // namespace norvane
