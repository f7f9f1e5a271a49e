// The notification plugin and our notification center at 10,000 pending
// notifications (half one-time, a quarter daily, a quarter weekly): scheduling
// them in one call, listing them, and re-arming them at start. Run: ./dev bench,
// or build/bin/norvane_bench --benchmark_filter=Notifications
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "app/bridge/Bridge.h"
#include "app/notifications/LocalNotificationCenter.h"
#include "app/notifications/Notifications.h"
#include "platform/linux/system/JsonSettingsStore.h"

namespace norvane {
namespace {

// Runs the plugin and the center inside a Rig whose clock, loop, server and log are inert, so the
// figures hold our own work and no waiting. A call enters the plugin, the loop is drained, and the
// answer comes back through a completion. The settings store lives outside the Rig: destroying one
// Rig and building another over the same store plays a restart. The last benchmark takes the
// document left in such a store and puts it through a file.
constexpr int count = 10'000;
// Both the clock's answer and the base of the one-time dates: the earliest lies 60,000 ms ahead
// and stays ahead however long a run takes.
const Instant start = instantFromSeconds(1'780'000'000);

class BenchClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override { return start; }
};

// Posted tasks run when drained; timers never fire.
class BenchLoop final : public MainLoop {
public:
    // The callback is dropped, so nothing comes due in the middle of a measurement; the caller
    // still gets a non-null handle.
    TimerHandle fireAt(Instant, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle repeat(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    // Each task is moved out and popped before it runs because it may post more; those land at the
    // back and run in the same drain. A task that kept posting another would keep this from
    // returning.
    void drain() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
};

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

class MemoryStore final : public SettingsStore {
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

class SilentServer final : public NotificationServer {
public:
    // Calls back before returning, so no round trip to a desktop server enters the figures.
    void show(const std::string&, const DesktopNotification&, std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
    void close(const std::string&) override {}
    void probe(std::function<void(bool)> completion) override { completion(true); }
    [[nodiscard]] bool keepsNotificationsAcrossRestarts() const override { return false; }
};

class NoWindowActivation final : public ApplicationActivation {
public:
    [[nodiscard]] bool isActive() const override { return false; }
    void activate() override {}
};

// The remainder of i by 4 picks the kind: 0 and 2 one-time, 1 daily, 3 weekly. So i = 3 becomes
// weekday 4 at 03:03, and i = 4 a single date five minutes after start. Weekdays stay within 1 to
// 7.
Json pageNotifications() {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json schedule;
        if (i % 2 == 0) schedule = {{"at", millisecondsSince1970(start) + 60'000.0 * (i + 1)}};
        else if (i % 4 == 1) schedule = {{"on", {{"hour", i % 24}, {"minute", i % 60}}}};
        else schedule = {{"on", {{"weekday", 1 + i % 7}, {"hour", i % 24}, {"minute", i % 60}}}};
        list.push_back({{"id", i}, {"title", "Habit " + std::to_string(i)}, {"body", "Time for it"},
                        {"extra", {{"habit", i}}}, {"schedule", std::move(schedule)}});
    }
    return list;
}

// One application: the center and the plugin over a store.
struct Rig {
    // The store belongs to the caller and must outlive the Rig, as the center may still write to
    // it while being destroyed.
    explicit Rig(SettingsStore& store)
        : center(loop, clock, store, server, sink, "/nowhere"),
          plugin(std::make_shared<Notifications>(bridge, [] { return nullptr; }, center, activation, sink,
                                                 Notifications::SoundFolders{})) {}

    // The lambda writes into a local of this frame, so the answer has to arrive inside handle or
    // the drain. With no answer the result stays null; an answer that holds something other than
    // Json makes std::get throw.
    Json call(const std::string& method, const Json& options) {
        Json result;
        plugin->handle(method, options, Completion([&](Completion::Answer a) { result = std::get<Json>(a); }));
        loop.drain();
        return result;
    }

    // Declaration order matters: the bridge, the center and the plugin are built from members
    // above them, and destruction runs backwards, the plugin first and the loop last.
    BenchLoop loop;
    BenchClock clock;
    NullSink sink;
    SilentServer server;
    NoWindowActivation activation;
    Bridge bridge{loop, sink};
    LocalNotificationCenter center;
    std::shared_ptr<Notifications> plugin;
};

void NotificationsSchedule10k(benchmark::State& state) {
    const Json options{{"notifications", pageNotifications()}};
    for (auto _ : state) {
        state.PauseTiming();
        MemoryStore store;
        // On the heap so that reset can tear it down while the timer is paused.
        auto rig = std::make_unique<Rig>(store);
        state.ResumeTiming();
        const Json result = rig->call("schedule", options);
        rig->center.save();  // the coalesced write that follows the burst
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        if (result["notifications"].size() != count) state.SkipWithError("not all were scheduled");
        rig.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(NotificationsSchedule10k)->Unit(benchmark::kMillisecond);

// Scheduling happens once, ahead of the timed loop, so a round holds only the listing and the
// check of its size.
void NotificationsGetPending10k(benchmark::State& state) {
    MemoryStore store;
    Rig rig(store);
    rig.call("schedule", {{"notifications", pageNotifications()}});
    for (auto _ : state) {
        const Json result = rig.call("getPending", Json::object());
        benchmark::DoNotOptimize(result);
        if (result["notifications"].size() != count) state.SkipWithError("pending list incomplete");
    }
}
BENCHMARK(NotificationsGetPending10k)->Unit(benchmark::kMillisecond);

// A start of the application: the persisted requests read and every trigger re-armed.
void NotificationsRestartRearm10k(benchmark::State& state) {
    MemoryStore store;
    {
        // This Rig ends with the block, before the timing starts; only what it left in the store
        // reaches the Rigs below.
        Rig rig(store);
        rig.call("schedule", {{"notifications", pageNotifications()}});
    }
    for (auto _ : state) {
        Rig rig(store);
        // Id 9999 is the last one scheduled, a weekly one, so a date for it shows that the end of
        // the list came back too.
        if (!rig.center.nextFireDate(std::to_string(count - 1))) state.SkipWithError("not re-armed");
        state.PauseTiming();
        rig.center.save();  // keeps the destructor from writing inside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(NotificationsRestartRearm10k)->Unit(benchmark::kMillisecond);

// The persisted document written to disk as the program does (temporary file,
// flush, rename) and read back at start.
void NotificationsStateFileWriteAndRead10k(benchmark::State& state) {
    // The process id keeps two runs at once out of each other's folder, which is removed whole at
    // the end.
    const auto file = std::filesystem::temp_directory_path() / ("norvane-bench-" + std::to_string(getpid())) /
                      "notifications.json";
    NullSink sink;
    MemoryStore memory;
    {
        Rig rig(memory);
        rig.call("schedule", {{"notifications", pageNotifications()}});
    }
    // Read after the Rig is gone, so its state has been written; at throws if the key is absent.
    const Json document = memory.values.at("notifications");
    for (auto _ : state) {
        {
            // The writing store is destroyed before the second one opens, so the value read back
            // comes from the file and not from the first object's memory.
            JsonSettingsStore disk(file, sink);
            disk.setValue("notifications", document);
        }
        JsonSettingsStore reread(file, sink);
        benchmark::DoNotOptimize(reread.value("notifications"));
    }
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(NotificationsStateFileWriteAndRead10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane
