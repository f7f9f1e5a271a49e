// The ways a browser's defaults would get past the filter, closed for real in
// a network namespace of the test's own (loopback only): a small DNS server
// that answers HTTPS (type 65) records with Encrypted Client Hello keys, over
// UDP and TCP on port 53; a TLS server standing in for a public DNS-over-HTTPS
// resolver; a listener on the DNS-over-TLS port. Clients named like a browser
// (a copy of python3 or curl named firefox) and not. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "tests/filter/namespace/NamespaceHarness.h"

namespace norvane {
namespace {

using namespace test;

std::string namespaceError;

// Answers every query: its question echoed, and for type 65 one HTTPS record
// holding an "ech" parameter; the same over TCP with the length prefix.
const char* const dnsServer = R"(
import socket, struct, threading
def answer(q):
    qtype = struct.unpack('>H', q[-4:-2])[0] if len(q) >= 16 else 0
    records = b''
    if qtype == 65:
        rdata = struct.pack('>H', 1) + b'\x00' + struct.pack('>HH', 5, 4) + b'\xde\xad\xbe\xef'
        records = b'\xc0\x0c' + struct.pack('>HHIH', 65, 1, 60, len(rdata)) + rdata
    return q[:2] + b'\x81\x80' + q[4:6] + struct.pack('>HHH', 1 if records else 0, 0, 0) + q[12:] + records
def recvall(c, n):
    data = b''
    while len(data) < n:
        chunk = c.recv(n - len(data))
        if not chunk: raise EOFError()
        data += chunk
    return data
def serve_tcp(listener):
    while True:
        c, _ = listener.accept()
        try:
            c.settimeout(5)
            q = recvall(c, struct.unpack('>H', recvall(c, 2))[0])
            a = answer(q); c.sendall(struct.pack('>H', len(a)) + a)
        except Exception:
            pass
        c.close()
tcp = socket.socket(); tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind(('127.0.0.1', 53)); tcp.listen(16)
threading.Thread(target=serve_tcp, args=(tcp,), daemon=True).start()
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); udp.bind(('127.0.0.1', 53))
while True:
    q, peer = udp.recvfrom(4096); udp.sendto(answer(q), peer)
)";

// Asks each "name/type" of its arguments, all over one UDP socket ("udp") or
// each over a TCP connection of its own ("tcp"); prints one word per query:
// the number of answer records, "refused" or "timeout".
const char* const dnsClient = R"(
import socket, struct, sys
def query(name, qtype, ident):
    labels = b''.join(bytes([len(l)]) + l.encode() for l in name.split('.'))
    return struct.pack('>HHHHHH', ident, 0x0100, 1, 0, 0, 0) + labels + b'\x00' + struct.pack('>HH', qtype, 1)
def recvall(c, n):
    data = b''
    while len(data) < n:
        chunk = c.recv(n - len(data))
        if not chunk: raise ConnectionResetError()
        data += chunk
    return data
mode, asks = sys.argv[1], sys.argv[2:]
out = []
udp = None
if mode == 'udp':
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); udp.settimeout(5); udp.connect(('127.0.0.1', 53))
for i, ask in enumerate(asks):
    name, qtype = ask.split('/')
    q = query(name, int(qtype), 0x100 + i)
    try:
        if udp:
            udp.send(q); r = udp.recv(4096)
        else:
            c = socket.create_connection(('127.0.0.1', 53), timeout=5)
            c.sendall(struct.pack('>H', len(q)) + q)
            r = recvall(c, struct.unpack('>H', recvall(c, 2))[0]); c.close()
        out.append(str(struct.unpack('>H', r[6:8])[0]))
    except (ConnectionRefusedError, ConnectionResetError):
        out.append('refused')
    except socket.timeout:
        out.append('timeout')
print(' '.join(out))
)";

class EncryptedBypassTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!namespaceError.empty()) GTEST_SKIP() << namespaceError;
        char name[] = "/tmp/norvane-bypass-e2e-XXXXXX";
        folder = mkdtemp(name);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        dns = start({"/usr/bin/python3", "-c", dnsServer}, {}, (folder / "dns.log").string());
        ASSERT_TRUE(waitForPort(53));
        browserPython = folder / "firefox";
        fs::copy_file(fs::canonical("/usr/bin/python3"), browserPython);
    }

    void TearDown() override {
        filter.reset();
        stop(dns);
        stop(tls);
        stop(dot);
        if (HasFailure() && fs::exists(folder / "filter.log")) {
            std::ifstream in(folder / "filter.log");
            std::cerr << "--- filter log\n" << in.rdbuf() << "\n";
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    void startFilter(const Json& rules) {
        filter.emplace(NORVANE_WEBFILTER, folder);
        ASSERT_GT(filter->start(rules), 0) << "norvane-webfilter did not get ready";
    }

    std::string ask(const fs::path& program, const std::string& mode, std::vector<std::string> asks) {
        std::vector<std::string> argv{program.string(), "-c", dnsClient, mode};
        argv.insert(argv.end(), asks.begin(), asks.end());
        std::string out = run(argv, (folder / "client.log").string()).output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    const Json rules = {{"blocked", {"blocked.test"}}, {"browsers", {"org.mozilla.firefox"}}};
    fs::path folder;
    fs::path browserPython;
    pid_t dns = -1;
    pid_t tls = -1;
    pid_t dot = -1;
    std::optional<WebFilterProcess> filter;
};

TEST_F(EncryptedBypassTest, HttpsRecordsOfBlockedNamesAreRefusedAtOnce) {
    ASSERT_EQ(ask(browserPython, "udp", {"blocked.test/65"}), "1") << "the server answers type 65";
    startFilter(rules);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(browserPython, "udp", {"blocked.test/65"}), "refused");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "refused, not left to time out";
    EXPECT_EQ(ask(browserPython, "udp", {"www.blocked.test/65"}), "refused");
    EXPECT_EQ(ask(browserPython, "udp", {"allowed.test/65"}), "1");
    EXPECT_EQ(ask(browserPython, "udp", {"blocked.test/1"}), "0") << "its A record passes";
    EXPECT_EQ(ask(browserPython, "udp", {"blocked.test/28"}), "0") << "its AAAA record passes";
    // A resolver sending many queries from one socket: each is judged, however
    // many came before it (the refusal then holds for that socket).
    std::vector<std::string> many(24, "allowed.test/1");
    many.push_back("blocked.test/65");
    const std::string answers = ask(browserPython, "udp", many);
    EXPECT_TRUE(answers.ends_with(" 0 refused")) << answers;
    EXPECT_EQ(ask("/usr/bin/python3", "udp", {"blocked.test/65"}), "refused") << "whoever asks";
    EXPECT_EQ(filter->logCount("blocked "), 0U) << "a query is not a visit to report";
}

TEST_F(EncryptedBypassTest, DnsOverTcpIsJudgedToo) {
    startFilter(rules);
    EXPECT_EQ(ask(browserPython, "tcp", {"blocked.test/65"}), "refused");
    EXPECT_EQ(ask(browserPython, "tcp", {"allowed.test/65", "blocked.test/1"}), "1 0");
}

TEST_F(EncryptedBypassTest, QueriesPassWhileNoRuleIsActive) {
    startFilter({{"browsers", {"org.mozilla.firefox"}}});
    EXPECT_EQ(ask(browserPython, "udp", {"blocked.test/65"}), "1");
}

TEST_F(EncryptedBypassTest, BrowsersAreKeptOffKnownEncryptedDnsResolvers) {
    const auto key = (folder / "key.pem").string();
    const auto certificate = (folder / "cert.pem").string();
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-subj", "/CN=dns.google", "-days", "1", "-keyout", key, "-out", certificate})
                  .exitCode,
              0);
    tls = start({"openssl", "s_server", "-quiet", "-www", "-accept",
                 "127.0.0.1:" + std::to_string(tlsPort), "-cert", certificate, "-key", key},
                {}, (folder / "tls.log").string());
    dot = start({"/usr/bin/python3", "-c",
                 "import socket\ns=socket.socket(); s.bind(('127.0.0.1', 853)); s.listen(64)\n"
                 "while True: s.accept()[0].close()"},
                {}, (folder / "dot.log").string());
    ASSERT_TRUE(waitForPort(tlsPort));
    ASSERT_TRUE(waitForPort(853));
    const std::string curl = [] {
        std::string path = run({"sh", "-c", "command -v curl"}).output;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        return path;
    }();
    const auto browserCurl = folder / "firefox-esr";
    fs::copy_file(curl, browserCurl);
    startFilter(rules);
    const auto doh = [&](const fs::path& program) {
        return run({program.string(), "-sS", "-k", "-o", "/dev/null", "--max-time", "10", "--resolve",
                    "dns.google:" + std::to_string(tlsPort) + ":127.0.0.1",
                    "https://dns.google:" + std::to_string(tlsPort) + "/dns-query"},
                   (folder / "curl.log").string())
            .exitCode;
    };
    EXPECT_EQ(doh(curl), 0) << "another application is not a browser";
    // Last: the TLS server serves one connection at a time, and a refused
    // client's half-open connection stays with it.
    const int browser = doh(browserCurl);
    EXPECT_NE(browser, 0) << "a browser reached a public DNS-over-HTTPS resolver";
    EXPECT_NE(browser, 28) << "left to time out instead of being reset";

    const char* const connect853 =
        "import socket\ntry:\n    socket.create_connection(('127.0.0.1', 853), timeout=5); print('connected')\n"
        "except ConnectionRefusedError: print('refused')\nexcept socket.timeout: print('timeout')";
    EXPECT_EQ(run({browserPython.string(), "-c", connect853}).output, "refused\n") << "browser DNS over TLS";
    EXPECT_EQ(run({"/usr/bin/python3", "-c", connect853}).output, "connected\n");
    EXPECT_TRUE(filter->waitForLog("encrypted DNS refused dns.google"));
    EXPECT_TRUE(filter->waitForLog("by another application passes unseen"));
}

// A reinstall: the new filter starts beside the old one, takes its packet
// rules over at once, holds the flows of users whose rules it has not read yet,
// and says it is ready only once it has read them all; the old one is stopped
// then. A blocked host probed in a loop all along is never reached.
class FilterHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!namespaceError.empty()) GTEST_SKIP() << namespaceError;
        char name[] = "/tmp/norvane-handover-e2e-XXXXXX";
        folder = mkdtemp(name);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        server.emplace();
        ASSERT_TRUE(waitForPort(httpPort));
    }
    void TearDown() override {
        stopProbing();
        for (const char* name : {"first", "second", "third"}) {
            const auto log = folder / name / "filter.log";
            if (HasFailure() && fs::exists(log)) std::cerr << "--- " << name << " filter log\n" << std::ifstream(log).rdbuf() << "\n";
        }
        for (auto* f : {&first, &second, &third}) f->reset();
        server.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Connects and asks for the blocked host, again and again, until told to stop.
    void startProbing() {
        probing = true;
        prober = std::thread([this] {
            while (probing) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const timeval wait{3, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(httpPort);
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const auto began = std::chrono::steady_clock::now();
                bool reachedNow = false;
                if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    const std::string request = "GET / HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n";
                    char answer[256] = {};
                    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
                        recv(fd, answer, sizeof answer - 1, 0) > 0 && std::string(answer).starts_with("HTTP/")) {
                        ++reached;
                        reachedNow = true;
                    }
                }
                close(fd);
                {
                    std::lock_guard guard(lock);
                    reachedAt.push_back(began);
                    if (!reachedNow) reachedAt.pop_back();
                }
                ++probes;
                // A blocked probe leaves the server a connection that never
                // speaks: a pace that keeps those few, and still catches any
                // window of a twentieth of a second.
                poll(nullptr, 0, 50);
            }
        });
    }
    void stopProbing() {
        probing = false;
        if (prober.joinable()) prober.join();
    }
    void waitForProbes(int more) {
        const int target = probes + more;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (probes < target && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 10);
    }

    // Large enough that reading it takes a while: the hold is what covers it.
    static Json rules() {
        std::vector<std::string> blocked{"example.test"};
        for (int i = 0; i < 60000; ++i) blocked.push_back("site" + std::to_string(i) + ".blocked.test");
        return {{"blocked", blocked}};
    }

    fs::path folder;
    std::optional<HttpServer> server;
    std::optional<WebFilterProcess> first, second, third;
    std::thread prober;
    std::atomic<bool> probing{false};
    std::atomic<int> probes{0};
    std::atomic<int> reached{0};
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> reachedAt;  // when each probe that got through began
};

TEST_F(FilterHandOverTest, AtStartFlowsWaitForTheirUsersRules) {
    // Reached before the filter's packet rules exist, of course; from the
    // moment they do, never: the flows wait until the (large) rules are read.
    // Other users' large rules are read first (smaller files first, and the
    // test's own is the largest): reading takes longer than installing.
    std::vector<std::string> many;
    for (int i = 0; i < 99000; ++i) many.push_back("a-rather-long-host-name-" + std::to_string(i) + ".blocked.example.test");
    Json saved = {{"blocked", many}};
    saved["blocked"].push_back("example.test");
    saved["blocked"].push_back("padding-that-makes-this-file-the-largest.example.test");
    first.emplace(NORVANE_WEBFILTER, folder / "first");
    for (UserId user = 60001; user <= 60004; ++user)
        ASSERT_TRUE(saveRules(first->configuration(), user, {{"blocked", many}}));
    startProbing();
    waitForProbes(3);
    auto started = std::async(std::launch::async, [&] { return first->start(saved); });
    std::optional<std::chrono::steady_clock::time_point> installed;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!installed && std::chrono::steady_clock::now() < deadline)
        if (run({"iptables", "-t", "mangle", "-C", "OUTPUT", "-j", "NORVANE_WEBFILTER"}).exitCode == 0)
            installed = std::chrono::steady_clock::now();
    ASSERT_TRUE(installed) << "the packet rules never appeared";
    ASSERT_GT(started.get(), 0);
    waitForProbes(5);
    stopProbing();
    std::lock_guard guard(lock);
    const auto after = std::count_if(reachedAt.begin(), reachedAt.end(), [&](auto t) { return t > *installed; });
    EXPECT_EQ(after, 0) << "the blocked host was reached after the filter's rules were in place";
    EXPECT_TRUE(first->waitForLog("rules: 99002 blocked"));
}

TEST_F(FilterHandOverTest, ABlockedHostProbedAcrossReinstallsIsNeverReached) {
    const Json saved = rules();
    first.emplace(NORVANE_WEBFILTER, folder / "first");
    ASSERT_GT(first->start(saved), 0);
    startProbing();
    waitForProbes(5);

    second.emplace(NORVANE_WEBFILTER, folder / "second");
    ASSERT_GT(second->start(saved), 0) << "the new filter did not start beside the old one";
    EXPECT_TRUE(second->waitForLog("took over the packet rules"));
    waitForProbes(5);
    stop(first->pid);
    EXPECT_TRUE(first->waitForLog("left in place")) << "the old filter removed the rules it no longer owned";
    waitForProbes(5);

    // And once more, the third taking over from the second (on the first's number).
    third.emplace(NORVANE_WEBFILTER, folder / "third");
    ASSERT_GT(third->start(saved), 0);
    EXPECT_TRUE(third->waitForLog("took over the packet rules"));
    stop(second->pid);
    waitForProbes(5);
    stopProbing();
    EXPECT_GE(probes, 20);
    EXPECT_EQ(reached, 0) << "the blocked host was reached during a hand-over";

    // The last filter's rules leave with it.
    stop(third->pid);
    EXPECT_NE(run({"iptables", "-t", "mangle", "-S", "NORVANE_WEBFILTER"}).exitCode, 0);
}

}  // namespace
}  // namespace norvane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    norvane::namespaceError = norvane::test::enterNetworkNamespace();
    return RUN_ALL_TESTS();
}
