// The bridge's own cost per call and per event, without the web view.
#include <benchmark/benchmark.h>

#include <deque>

#include "app/bridge/Bridge.h"

namespace norvane {
namespace {

class QueueLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant, std::function<void()>) override { return nullptr; }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return nullptr; }
    TimerHandle repeat(Duration, std::function<void()>) override { return nullptr; }
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void drain() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
};

class SilentLog final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

class NoOp final : public MacPlugin {
public:
    std::string name() const override { return "Bench"; }
    std::vector<std::string> methods() const override { return {"noop"}; }
    std::vector<std::string> events() const override { return {"tick"}; }
    void handle(const std::string&, const Json&, Completion done) override { done(); }
};

class CountingView final : public WebView {
public:
    void load(const std::string&) override {}
    void evaluateJavaScript(const std::string& script) override { bytes += script.size(); }
    size_t bytes = 0;
};

void BM_BridgeCallRoundTrip(benchmark::State& state) {
    QueueLoop loop;
    SilentLog log;
    Bridge bridge(loop, log);
    bridge.registerPlugin(std::make_shared<NoOp>());
    const Json body{{"pluginId", "Bench"}, {"methodName", "noop"}, {"options", {{"i", 1}}}};
    size_t replies = 0;
    for (auto _ : state) {
        bridge.didReceiveScriptMessage(body, [&](ScriptReplyValue) { ++replies; });
        loop.drain();
    }
    benchmark::DoNotOptimize(replies);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeCallRoundTrip);

void BM_BridgeEmit(benchmark::State& state) {
    QueueLoop loop;
    SilentLog log;
    Bridge bridge(loop, log);
    auto view = std::make_shared<CountingView>();
    bridge.setWebView(view);
    const Json data{{"action", "tab:today"}, {"at", 1780000000123.5}};
    for (auto _ : state) bridge.emit("Window", "action", data, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeEmit);

}  // namespace
}  // namespace norvane
