// What the Linux filter runs per queued packet, on its packet thread:
//  - a peeked flow's verdict: the SYN names no host (only an address), so the
//    flow is peeked and judged from the ClientHello in its first data segment
//    (two packets through FlowTracker and the rules);
//  - naming a flow's application (sock_diag, the socket's process among many,
//    /proc), uncached and cached, with `processes` other processes running;
//  - a new flow's verdict while the flow table is full of other users' peeked
//    flows, for a user with rules and for one without;
//  - a browser's QUIC flow held while its application is named, then released.
// Run: build/bin/norvane_filter_bench
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "extension/FilterDataProvider.h"
#include "platform/linux/filter/FlowTracker.h"
#include "platform/linux/filter/SourceApplications.h"
#include "tests/extension/ClientHello.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"
#include "tests/filter/Packets.h"

namespace norvane {
namespace {

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

constexpr UserId alice = 1000;

std::vector<std::string> someBlocked() {
    std::vector<std::string> hosts;
    for (int i = 0; i < 1000; ++i) hosts.push_back("site" + std::to_string(i) + ".example.test");
    return hosts;
}

// These flows never need their application's name (TCP under "blocked").
class NoNamer final : public FlowNamer {
public:
    void request(UserId, std::uint64_t, const PacketHeaders::Tuple&) override {}
};

struct Judged {
    NullSink log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    NoNamer namer;
    FlowTracker tracker{provider, namer, [this](UserId user) { return provider.hasRules(user); }};
    Judged() {
        provider.startFilter();
        source.write(alice, savedFilterConfiguration({{"blocked", someBlocked()},
                                                      {"browsers", {"org.mozilla.firefox"}}}));
    }
};

FlowTracker::Verdict judge(FlowTracker& tracker, const std::vector<std::uint8_t>& bytes, std::optional<UserId> user,
                           FlowTracker::SteadyTime now) {
    return tracker.judgePacket(*PacketHeaders::parse(bytes), user, now);
}

void FilterPeekedFlowVerdict(benchmark::State& state) {
    Judged judged;
    const auto hello = test::ClientHello{.name = "news.other.test", .paddingBytes = 200}.bytes();
    std::vector<std::vector<std::uint8_t>> syns, data;
    for (std::uint16_t port = 1; port <= 4096; ++port) {
        syns.push_back(test::PacketSpec{.localPort = port, .sequence = 99, .syn = true, .ack = false}.bytes());
        data.push_back(test::PacketSpec{.localPort = port, .sequence = 100, .payload = hello}.bytes());
    }
    auto now = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ % syns.size();
        now += std::chrono::milliseconds(20);  // decided flows age out as they would
        benchmark::DoNotOptimize(judge(judged.tracker, syns[k], alice, now));
        benchmark::DoNotOptimize(judge(judged.tracker, data[k], alice, now));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["hello_bytes"] = static_cast<double>(hello.size());
}
BENCHMARK(FilterPeekedFlowVerdict);

// Keeps the requests for the benchmark to answer.
class KeptNamer final : public FlowNamer {
public:
    struct Request {
        std::uint64_t ticket;
        PacketHeaders::Tuple flow;
    };
    void request(UserId, std::uint64_t ticket, const PacketHeaders::Tuple& flow) override {
        requests.push_back({ticket, flow});
    }
    std::vector<Request> requests;
};

// A browser's QUIC datagram: held while its application is named, then
// released with its verdict (the lookup itself is FilterIdentify*).
void FilterNamedFlowVerdict(benchmark::State& state) {
    NullSink log;
    FakeFilterConfigurationSource source;
    FilterDataProvider provider{log, source};
    KeptNamer namer;
    FlowTracker tracker{provider, namer, [&provider](UserId user) { return provider.hasRules(user); }};
    provider.startFilter();
    source.write(alice, savedFilterConfiguration({{"blocked", someBlocked()}, {"browsers", {"org.mozilla.firefox"}}}));
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (std::uint16_t port = 1; port <= 4096; ++port)
        datagrams.push_back(test::PacketSpec{.protocol = 17, .localPort = port}.bytes());
    auto now = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto _ : state) {
        now += std::chrono::milliseconds(20);  // decided flows age out as they would
        benchmark::DoNotOptimize(judge(tracker, datagrams[i++ % datagrams.size()], alice, now));
        for (const auto& r : namer.requests) tracker.named(r.flow, r.ticket, "org.mozilla.firefox", now);
        namer.requests.clear();
        benchmark::DoNotOptimize(tracker.takeReleased());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterNamedFlowVerdict);

void FilterVerdictFullTable(benchmark::State& state) {
    Judged judged;
    const bool withRules = state.range(0) != 0;
    auto now = std::chrono::steady_clock::now();
    // Sixteen users with rules fill the table with flows that never send a byte.
    for (UserId user = 2000; user < 2016; ++user) {
        judged.source.write(user, savedFilterConfiguration({{"blocked", {"example.test"}}}));
        for (std::uint16_t port = 1; port <= FlowTracker::maxFlowsPerUser; ++port) {
            const auto syn = test::PacketSpec{.local = "10.0.0." + std::to_string(user - 1999), .localPort = port,
                                              .syn = true, .ack = false}.bytes();
            judge(judged.tracker, syn, user, now);
        }
    }
    state.counters["table"] = static_cast<double>(judged.tracker.size());
    std::vector<std::vector<std::uint8_t>> syns;
    for (std::uint16_t port = 1; port <= 4096; ++port)
        syns.push_back(test::PacketSpec{.localPort = port, .syn = true, .ack = false}.bytes());
    const UserId user = withRules ? alice : 3000;
    std::size_t i = 0;
    for (auto _ : state) {
        now += std::chrono::microseconds(10);
        benchmark::DoNotOptimize(judge(judged.tracker, syns[i++ % syns.size()], user, now));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterVerdictFullTable)->ArgName("user_has_rules")->Arg(1)->Arg(0);

// `count` idle processes, and one more that holds a connection to a local
// listener (the last to start, so a search of /proc meets it last).
struct ManyProcesses {
    explicit ManyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (;;) pause();
            }
            children.push_back(pid);
        }
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        int ready[2];
        if (pipe(ready) != 0) return;
        const pid_t owner = fork();
        if (owner == 0) {
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            sockaddr_in local{};
            socklen_t n = sizeof local;
            getsockname(client, reinterpret_cast<sockaddr*>(&local), &n);
            [[maybe_unused]] const auto w = write(ready[1], &local, sizeof local);
            for (;;) pause();
        }
        children.push_back(owner);
        sockaddr_in local{};
        if (read(ready[0], &local, sizeof local) != sizeof local) return;
        close(ready[0]);
        close(ready[1]);
        tuple.family = AF_INET;
        tuple.protocol = IPPROTO_TCP;
        std::memcpy(tuple.localAddress.data(), &local.sin_addr, 4);
        std::memcpy(tuple.remoteAddress.data(), &address.sin_addr, 4);
        tuple.localPort = ntohs(local.sin_port);
        tuple.remotePort = ntohs(address.sin_port);
    }
    ~ManyProcesses() {
        for (const pid_t pid : children) kill(pid, SIGKILL);
        for (const pid_t pid : children) waitpid(pid, nullptr, 0);
        close(listener);
    }
    std::vector<pid_t> children;
    int listener = -1;
    PacketHeaders::Tuple tuple;
};

void FilterIdentifyUncached(benchmark::State& state) {
    ManyProcesses processes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SourceApplications applications;  // nothing remembered: the full search
        benchmark::DoNotOptimize(applications.identify(processes.tuple));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterIdentifyUncached)->ArgName("processes")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(20);

void FilterIdentifyCached(benchmark::State& state) {
    ManyProcesses processes(static_cast<int>(state.range(0)));
    SourceApplications applications;
    applications.identify(processes.tuple);
    for (auto _ : state) benchmark::DoNotOptimize(applications.identify(processes.tuple));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FilterIdentifyCached)->ArgName("processes")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace norvane

BENCHMARK_MAIN();
