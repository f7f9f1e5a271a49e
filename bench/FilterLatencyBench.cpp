// The time a new TCP connection spends in norvane-webfilter's queue, measured
// in a network namespace of this process's own (loopback only; needs root):
// connect, send one HTTP request, read the answer, close, a thousand times
// each without the filter, with the filter and no active rule (the packets
// the rules queue pass through it unjudged, the connection's mark untouched),
// and with a rule (the connection's packets are queued until its first bytes
// are judged). Prints medians.
// Run: sudo build/bin/norvane_filter_latency_bench
#include <arpa/inet.h>

#include <cstdio>

#include "tests/filter/namespace/NamespaceHarness.h"

namespace {

using namespace norvane;
using namespace norvane::test;

constexpr int connections = 1000;

// Answers one connection after the other on one thread: no thread start-up
// in the figures.
class SerialServer {
public:
    SerialServer() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bindLoopback(listenFd, httpPort);
        listen(listenFd, 64);
        thread = std::thread([this] {
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            for (;;) {
                const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                char buffer[4096];
                std::string request;
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                close(fd);
            }
        });
    }
    ~SerialServer() {
        shutdown(listenFd, SHUT_RDWR);
        thread.join();
        close(listenFd);
    }

private:
    int listenFd = -1;
    std::thread thread;
};

double medianMicroseconds() {
    std::vector<double> samples;
    const std::string request = "GET / HTTP/1.1\r\nHost: other.test\r\n\r\n";
    for (int i = 0; i < connections; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(httpPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        close(fd);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + connections / 2, samples.end());
    return samples[connections / 2];
}

}  // namespace

int main() {
    const std::string error = enterNetworkNamespace();
    if (!error.empty()) {
        std::fprintf(stderr, "norvane_filter_latency_bench: %s\n", error.c_str());
        return 1;
    }
    char name[] = "/tmp/norvane-latency-XXXXXX";
    const fs::path folder = mkdtemp(name);
    SerialServer server;
    if (!waitForPort(httpPort)) return 1;
    const fs::path program = fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / "norvane-webfilter";

    const double bareBefore = medianMicroseconds();
    double noRule = 0;
    double peeked = 0;
    {
        WebFilterProcess filter(program, folder);
        if (filter.start(Json::object()) <= 0) return 1;
        noRule = medianMicroseconds();
    }
    {
        WebFilterProcess filter(program, folder);
        if (filter.start({{"blocked", {"example.test"}}}) <= 0) return 1;
        peeked = medianMicroseconds();
    }
    const double bare = (bareBefore + medianMicroseconds()) / 2;  // before and after, for drift
    fs::remove_all(folder);
    std::printf("new TCP connection + one HTTP request, median of %d (microseconds)\n", connections);
    std::printf("  without the filter:                 %8.1f\n", bare);
    std::printf("  filter, no active rule:             %8.1f  (+%.1f)\n", noRule, noRule - bare);
    std::printf("  filter, rule active (peeked):       %8.1f  (+%.1f)\n", peeked, peeked - bare);
    return 0;
}
