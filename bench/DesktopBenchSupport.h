#pragma once
// What the desktop blocking benchmarks share: times in milliseconds, the
// median and p95 line they print, and a workspace that passes everything
// through to the real one so each benchmark can time what it measures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/blocking/AppBlocker.h"
#include "app/blocking/AppPicker.h"
#include "app/bridge/Bridge.h"
#include "platform/PickerSheet.h"
#include "platform/Workspace.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "tests/fakes/FakeWebFilterController.h"

namespace norvane::bench {

using Stopwatch = std::chrono::steady_clock;

inline double milliseconds(Stopwatch::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline void printFigures(const char* what, std::vector<double> samples) {
    if (samples.empty()) return (void)std::printf("%-62s no samples\n", what);
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))]; };
    std::printf("%-62s median %7.3f ms  p95 %7.3f ms  (n=%zu)\n", what, at(0.5), at(0.95), samples.size());
}

// Forwards every request to the real workspace; a benchmark overrides what
// it times.
class PassThroughWorkspace : public Workspace {
public:
    explicit PassThroughWorkspace(Workspace& inner) : inner(inner) {}
    std::optional<RunningApplication> frontmostApplication() const override { return inner.frontmostApplication(); }
    std::vector<RunningApplication> runningApplications(const std::string& id) const override {
        return inner.runningApplications(id);
    }
    bool hide(const RunningApplication& app) override { return inner.hide(app); }
    void activate(const RunningApplication& app) override { inner.activate(app); }
    void setActivationObserver(std::function<void(const RunningApplication&)> observer) override {
        inner.setActivationObserver(std::move(observer));
    }
    [[nodiscard]] DesktopReach reach() const override { return inner.reach(); }

    Workspace& inner;
};

// A picker that never opens: the blocking benchmarks measure no picker.
class NoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

// A blocker in a focus session running for the next hour that allows one
// application and blocks every other, over the benchmark's workspace and
// shields, with no picker, browser scripting or website filter.
struct SessionBlocker {
    SessionBlocker(MainLoop& loop, Clock& clock, LogSink& log, SettingsStore& settings, Workspace& workspace,
                   ShieldScreens& screens, const std::string& allowed)
        : noPicker([] { return nullptr; }, noSheets, folders, loop), bridge(loop, log) {
        BlockingState state;
        state.sessionOn = true;
        state.sessionActive = true;
        state.sessionEndsAt = secondsSince1970(clock.now()) + 3600;
        state.allowed = {allowed};
        settings.setData(BlockingStore::key, *encodeBlockingState(state));
        blocker = AppBlocker::create({loop, clock, log, settings, workspace, screens, scripts, days}, noPicker, filter,
                                     bridge, [] {});
    }

    NoBrowserScripting scripts;
    SystemDayChanges days;
    NoSheets noSheets;
    XdgApplicationFolders folders;
    AppPicker noPicker;
    FakeWebFilterController filter;  // websites are not measured here
    Bridge bridge;
    std::shared_ptr<AppBlocker> blocker;
};

}  // namespace norvane::bench
