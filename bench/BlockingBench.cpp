// enforce(), the shield and guard questions, and the blocking state's save and
// load at a large state: 1,000 groups of 50 applications, 10,000 hosts. Run:
// ./dev bench, or build/bin/norvane_bench --benchmark_filter=Blocking
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "app/blocking/AppBlocker.h"
#include "app/blocking/BlockingRules.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "platform/LocalTime.h"

namespace norvane {
namespace {

class BenchClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override { return instantFromSeconds(1'780'000'000); }
};

// Timers never fire and posted tasks are dropped: only enforce() itself is measured.
class BenchLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle repeat(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    void post(std::function<void()>) override {}
};

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

class BenchSettings final : public SettingsStore {
public:
    [[nodiscard]] std::optional<Json> value(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(std::string_view key, Json value) override { values[std::string(key)] = std::move(value); }
    void removeValue(std::string_view key) override { values.erase(std::string(key)); }
    std::map<std::string, Json> values;
};

class BenchWorkspace final : public Workspace {
public:
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override { return front; }
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string&) const override {
        return {front};
    }
    bool hide(const RunningApplication&) override { return true; }
    void activate(const RunningApplication&) override {}
    void setActivationObserver(std::function<void(const RunningApplication&)>) override {}
    RunningApplication front{"com.example.front", "Front", true, 1};
};

class NoScreens final : public ShieldScreens {
public:
    [[nodiscard]] std::vector<Screen> screens() const override { return {}; }
    [[nodiscard]] std::optional<Screen> mainScreen() const override { return std::nullopt; }
    std::unique_ptr<ShieldPanel> makePanel(const Screen&, const ShieldPalette&, const ShieldContent&) override {
        return nullptr;
    }
};

class NoScripts final : public ScriptRunner {
public:
    ScriptOutcome run(const std::string&, const std::string&) override { return {}; }
};

class NoSheets final : public PickerSheets {
public:
    std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override { return nullptr; }
};

class NoFolders final : public ApplicationFolders {
public:
    [[nodiscard]] std::vector<std::string> folders() const override { return {}; }
    [[nodiscard]] std::vector<ApplicationEntry> entries(const std::string&) const override { return {}; }
};

// 1,000 groups of 50 applications and 10 sites each (10,000 hosts), every group
// blocked today through its own habit, and a running session over a blacklist.
BlockingState largeState(Instant now) {
    BlockingState state;
    state.sessionOn = true;
    state.sitesOn = true;
    state.sessionActive = true;
    state.sessionEndsAt = secondsSince1970(now) + 3600;
    const auto today = dayKey(now);
    for (int g = 0; g < 1000; ++g) {
        AppGroup group{"group-" + std::to_string(g), "Group " + std::to_string(g), {}, std::vector<std::string>{}};
        for (int a = 0; a < 50; ++a) group.apps.push_back("com.vendor" + std::to_string(g) + ".app" + std::to_string(a));
        for (int s = 0; s < 9; ++s) group.sites->push_back("site" + std::to_string(s) + ".group" + std::to_string(g) + ".com");
        state.blacklist.push_back("black" + std::to_string(g) + ".example.org");
        state.groups.push_back(std::move(group));
        state.habitGroups["habit-" + std::to_string(g)] = {"group-" + std::to_string(g)};
        state.days[today].push_back("habit-" + std::to_string(g));
    }
    return state;
}

struct NoDayChanges final : DayChanges {
    void setObserver(std::function<void()>) override {}
};

struct Rig {
    BenchClock clock;
    BenchLoop loop;
    NullSink log;
    BenchSettings settings;
    BenchWorkspace workspace;
    NoScreens screens;
    NoScripts scripts;
    NoDayChanges days;
    NoSheets sheets;
    NoFolders folders;
    AppPicker picker{[] { return nullptr; }, sheets, folders, loop};
    FakeWebFilterController filter;  // records the rules; no filter process
    Bridge bridge{loop, log};
    std::shared_ptr<AppBlocker> blocker;

    Rig() {
        settings.setData(BlockingStore::key, *encodeBlockingState(largeState(clock.now())));
        blocker = AppBlocker::create({loop, clock, log, settings, workspace, screens, scripts, days}, picker, filter, bridge, [] {});
    }
};

void BlockingEnforceLargeState(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) rig.blocker->enforce();
    state.counters["blocked_hosts"] = static_cast<double>(rig.filter.rules["blocked"].size());
}
BENCHMARK(BlockingEnforceLargeState)->Unit(benchmark::kMicrosecond);

// The shield decision at an activation: a regular application outside every group.
void BlockingIsBlockedLargeState(benchmark::State& state) {
    const auto now = BenchClock().now();
    const auto large = largeState(now);
    const RunningApplication app{"com.example.front", "Front", true, 1};
    for (auto _ : state) benchmark::DoNotOptimize(BlockingRules(large, now).isBlocked(app));
}
BENCHMARK(BlockingIsBlockedLargeState)->Unit(benchmark::kMicrosecond);

// The browser guard's question, once a second while a browser is in front.
void BlockingBlockReasonLargeState(benchmark::State& state) {
    const auto now = BenchClock().now();
    const auto large = largeState(now);
    for (auto _ : state) benchmark::DoNotOptimize(BlockingRules(large, now).blockReason("news.example.net"));
}
BENCHMARK(BlockingBlockReasonLargeState)->Unit(benchmark::kMicrosecond);

void BlockingSaveLargeState(benchmark::State& state) {
    BenchSettings settings;
    BlockingStore store(settings);
    const auto large = largeState(BenchClock().now());
    for (auto _ : state) store.save(large);
    state.counters["bytes"] = static_cast<double>(encodeBlockingState(large)->size());
}
BENCHMARK(BlockingSaveLargeState)->Unit(benchmark::kMicrosecond);

void BlockingLoadLargeState(benchmark::State& state) {
    BenchSettings settings;
    BlockingStore store(settings);
    store.save(largeState(BenchClock().now()));
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BlockingLoadLargeState)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norvane
