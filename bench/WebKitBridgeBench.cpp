// Bridge throughput from a real WebKitGTK page: round trips per second of a
// no-op plugin method (1, 16 and 256 calls in flight) and events per second
// delivered to a page listener. Prints figures; run under ./dev bench.
#include <cstdio>

#include "tests/e2e/E2EApp.h"

namespace {

using namespace norvane;

class BenchPlugin final : public MacPlugin {
public:
    explicit BenchPlugin(Bridge& bridge) : bridge(bridge) {}
    std::string name() const override { return "Bench"; }
    std::vector<std::string> methods() const override { return {"noop", "burst"}; }
    std::vector<std::string> events() const override { return {"tick"}; }
    void handle(const std::string& method, const Json& options, Completion done) override {
        if (method == "burst") {
            const int count = options.value("count", 0);
            for (int i = 0; i < count; ++i) bridge.emit("Bench", "tick", Json{{"i", i}}, false);
        }
        done();
    }

private:
    Bridge& bridge;
};

class ReportPlugin final : public MacPlugin {
public:
    std::string name() const override { return "Report"; }
    std::vector<std::string> methods() const override { return {"done"}; }
    std::vector<std::string> events() const override { return {}; }
    void handle(const std::string&, const Json& options, Completion done) override {
        report = options;
        done();
    }
    std::optional<Json> report;
};

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    E2EApp app(NORVANE_BENCH_BUNDLE);
    auto report = std::make_shared<ReportPlugin>();
    app.bridge().registerPlugin(std::make_shared<BenchPlugin>(app.bridge()));
    app.bridge().registerPlugin(report);
    app.launch();
    if (!app.spinUntil([&] { return report->report.has_value(); }, 300)) {
        std::fprintf(stderr, "the benchmark page never reported\n");
        return 1;
    }
    if (report->report->contains("fatal")) {
        std::fprintf(stderr, "benchmark page failed: %s\n", report->report->dump().c_str());
        return 1;
    }
    for (const auto& [name, value] : report->report->items()) std::printf("%-40s %12.0f\n", name.c_str(), value.get<double>());
    return 0;
}
