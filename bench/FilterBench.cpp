// The web filter's logic at scale: new-flow verdicts for a flow that carries
// its host name, against a "blocked" list as large as one user may have
// (maxRulesEntries; indexed, and the literal scan for comparison), loading
// such rules from the saved configuration's text, and the two host-name
// parsers. What the Linux filter really runs per packet is in FilterFlowBench.
// Run: build/bin/norvane_bench --benchmark_filter=Filter
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/FilterDataProvider.h"
#include "extension/HostName.h"
#include "extension/SavedConfiguration.h"
#include "tests/extension/ClientHello.h"
#include "tests/extension/DnsQuery.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"

namespace norvane {
namespace {

// The most entries one user's rules may hold.
constexpr std::size_t capHosts = maxRulesEntries;

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

std::string blockedHost(std::size_t i) { return "site" + std::to_string(i) + ".example" + std::to_string(i % 997) + ".test"; }

const std::vector<std::string>& capBlocked() {
    static const auto list = [] {
        std::vector<std::string> hosts;
        hosts.reserve(capHosts);
        for (std::size_t i = 0; i < capHosts; ++i) hosts.push_back(blockedHost(i));
        return hosts;
    }();
    return list;
}

// Hosts as flows name them: half under a blocked entry, half not.
std::vector<std::string> probeHosts() {
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < 1024; ++i)
        hosts.push_back(i % 2 ? "www." + blockedHost(i * 977 % capHosts)
                              : "cdn" + std::to_string(i) + ".images.example.net");
    return hosts;
}

// Bytes the allocator has handed out and not taken back, large blocks
// (mapped on their own) included.
double allocatedMegabytes() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

void FilterNewFlowVerdictNamedHostCapBlocked(benchmark::State& state) {
    NullSink log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider(log, source);
    source.write(0, savedFilterConfiguration({{"blocked", capBlocked()}}));
    provider.startFilter();
    const auto hosts = probeHosts();
    std::vector<FilterFlow> flows;
    for (const auto& host : hosts) {
        FilterFlow flow;
        flow.isSocketFlow = true;
        flow.socketProtocol = 6;
        flow.remotePort = "443";
        flow.remoteHostname = host;
        flow.user = 0;
        flows.push_back(std::move(flow));
    }
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(provider.handleNewFlow(flows[i++ & 1023]));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterNewFlowVerdictNamedHostCapBlocked);

// A DNS flow's whole verdict under the cap: the new-flow verdict (which asks
// for the datagram) and the datagram's, an HTTPS-record query read and its
// name looked up; half the names blocked. Against FilterDnsFlowVerdictBefore,
// the verdict such a flow got before its queries were read (allowed at once).
std::vector<std::vector<std::uint8_t>> dnsQueries() {
    std::vector<std::vector<std::uint8_t>> queries;
    for (const auto& host : probeHosts()) queries.push_back(test::DnsQuery{.name = host}.bytes());
    return queries;
}

FilterFlow dnsFlow() {
    FilterFlow flow;
    flow.isSocketFlow = true;
    flow.socketProtocol = 17;
    flow.remotePort = "53";
    flow.remoteHostname = "127.0.0.53";
    flow.user = 0;
    return flow;
}

void FilterDnsFlowVerdictCapBlocked(benchmark::State& state) {
    NullSink log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider(log, source);
    source.write(0, savedFilterConfiguration({{"blocked", capBlocked()}}));
    provider.startFilter();
    const auto queries = dnsQueries();
    const FilterFlow flow = dnsFlow();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(provider.handleNewFlow(flow));
        benchmark::DoNotOptimize(provider.handleOutboundData(flow, queries[i++ & 1023]));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterDnsFlowVerdictCapBlocked);

void FilterDnsFlowVerdictBefore(benchmark::State& state) {
    // The same flow on another port: judged at once, as DNS was.
    NullSink log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider(log, source);
    source.write(0, savedFilterConfiguration({{"blocked", capBlocked()}}));
    provider.startFilter();
    FilterFlow flow = dnsFlow();
    flow.remotePort = "5353";
    for (auto _ : state) benchmark::DoNotOptimize(provider.handleNewFlow(flow));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterDnsFlowVerdictBefore);

void FilterLiteralScanCapBlocked(benchmark::State& state) {
    const auto& list = capBlocked();
    const auto hosts = probeHosts();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(matchesList(hosts[i++ & 1023], list));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterLiteralScanCapBlocked)->Unit(benchmark::kMicrosecond);

void FilterRulesLoadCap(benchmark::State& state) {
    const std::string text = savedFilterConfiguration({{"blocked", capBlocked()}}).dump();
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        // As the filter loads a user's file: the rules straight from its text.
        // The text is held while it is read: the load's peak is file + held.
        const double before = allocatedMegabytes();
        auto rules = std::make_shared<const Rules>(*rulesFromSavedConfiguration(text));
        held = std::max(held, allocatedMegabytes() - before);
        peak = std::max(peak, held + static_cast<double>(text.size()) / 1e6);
        benchmark::DoNotOptimize(rules->blockedIndex.matches("x.test"));
    }
    state.counters["held_MB"] = held;
    state.counters["peak_MB"] = peak;
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(FilterRulesLoadCap)->Unit(benchmark::kMillisecond)->Iterations(3);

void FilterServerName512(benchmark::State& state) {
    auto hello = test::ClientHello{.paddingBytes = 200}.bytes();
    hello.resize(512);
    for (auto _ : state) benchmark::DoNotOptimize(serverName(hello));
    state.counters["bytes"] = static_cast<double>(hello.size());
}
BENCHMARK(FilterServerName512);

void FilterHostHeader600(benchmark::State& state) {
    std::string request = "GET /articles/2026/12/16/index.html HTTP/1.1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
                          "Accept: text/html,application/xhtml+xml\r\nAccept-Language: en-GB,en;q=0.5\r\n";
    while (request.size() < 560) request += "X-Filler: " + std::string(40, 'f') + "\r\n";
    request += "Host: news.example.test\r\n\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(hostHeader(byteSpan(request)));
    state.counters["bytes"] = static_cast<double>(request.size());
}
BENCHMARK(FilterHostHeader600);

}  // namespace
}  // namespace norvane
