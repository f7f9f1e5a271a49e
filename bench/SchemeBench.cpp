// Serving the bundle: requests per second for a small file, throughput for a
// large one (the whole file is read into memory per request, as answered).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/shell/WebSchemeHandler.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

// Feeds requests straight to the scheme handler, with no web view, over a folder of files made for
// the run. Each round builds a task for one path, hands it to the handler and lets the task count
// the bytes and drop them. The task lives on the stack for one round and is read as soon as start
// returns, so the answer must be delivered within that call.
class DiscardTask final : public URLSchemeTask {
public:
    explicit DiscardTask(std::string path) : requestPath(std::move(path)) {}
    // The path is appended as it is, so it must begin with a slash.
    std::optional<std::string> url() const override { return "capacitor://localhost" + requestPath; }
    std::string path() const override { return requestPath; }
    void didReceiveResponse(const Response&) override {}
    // Added up rather than assigned, so an answer delivered in several pieces is counted whole.
    void didReceiveData(std::string bytes) override { received += bytes.size(); }
    void didFinish() override {}
    void didFail(Failure, const std::string&) override { failed = true; }
    std::string requestPath;
    size_t received = 0;
    bool failed = false;
};

fs::path benchRoot() {
    // Built on the first call and shared by later ones; that call comes while a handler is
    // constructed, outside the timed loops.
    static const fs::path root = [] {
        auto dir = fs::temp_directory_path() / ("norvane-bench-web-" + std::to_string(getpid()));
        fs::create_directories(dir / "assets");
        std::ofstream(dir / "index.html") << "<!doctype html><title>x</title>";
        std::ofstream(dir / "assets" / "app.js") << std::string(2048, 'a');
        std::ofstream big(dir / "big.bin", std::ios::binary);
        const std::string chunk(1 << 20, 'b');
        // Ten chunks of 1,048,576 bytes make 10,485,760.
        for (int i = 0; i < 10; ++i) big << chunk;
        return dir;
    }();
    return root;
}

void BM_SchemeSmallFile(benchmark::State& state) {
    WebSchemeHandler handler(benchRoot(), nullptr);
    for (auto _ : state) {
        DiscardTask task("/assets/app.js");
        handler.start(task);
        if (task.failed) state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchemeSmallFile);

void BM_SchemeSpaFallback(benchmark::State& state) {
    WebSchemeHandler handler(benchRoot(), nullptr);
    for (auto _ : state) {
        // No file exists at this path in the folder.
        DiscardTask task("/habits/today");
        handler.start(task);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchemeSpaFallback);

void BM_SchemeTenMegabytes(benchmark::State& state) {
    WebSchemeHandler handler(benchRoot(), nullptr);
    int64_t bytes = 0;
    for (auto _ : state) {
        DiscardTask task("/big.bin");
        handler.start(task);
        // Counts what arrived, not the file's nominal size.
        bytes += static_cast<int64_t>(task.received);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SchemeTenMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane
