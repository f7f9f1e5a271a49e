#pragma once
#include "platform/MainLoop.h"

namespace norvane {

// The GLib default main context. Date timers use a realtime timerfd, so they
// fire at the wall-clock date even across suspend or a clock change; intervals
// use GLib's monotonic timeouts.
class GlibMainLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant when, std::function<void()> onFire) override;
    TimerHandle fireAfter(Duration delay, std::function<void()> onFire) override;
    TimerHandle repeat(Duration every, std::function<void()> onTick) override;
    void post(std::function<void()> task) override;
};

}  // namespace norvane
