// norvane-webfilter for real, in a network namespace that this test process
// makes for itself (loopback only): a local HTTP server and a local TLS server
// (openssl s_server), the filter's packet rules and queue inside the
// namespace, curl as the client. Needs root (CI runs as root); skips otherwise.
#include <gtest/gtest.h>

#include <sstream>

#include "extension/IpcProtocol.h"
#include "tests/filter/IpcTestClient.h"
#include "platform/linux/filter/NetfilterRules.h"
#include "tests/filter/namespace/NamespaceHarness.h"

namespace norvane {
namespace {

using namespace test;

std::string namespaceError;  // why the namespace could not be made, if it could not

class WebFilterNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!namespaceError.empty()) GTEST_SKIP() << namespaceError;
        char name[] = "/tmp/norvane-webfilter-e2e-XXXXXX";
        folder = mkdtemp(name);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        httpServer.emplace();
        const auto key = (folder / "key.pem").string();
        const auto certificate = (folder / "cert.pem").string();
        ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-subj", "/CN=news.example.test", "-days", "1", "-keyout", key, "-out",
                       certificate})
                      .exitCode,
                  0);
        tls = start({"openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(tlsPort),
                     "-cert", certificate, "-key", key},
                    {}, (folder / "tls.log").string());
        ASSERT_TRUE(waitForPort(httpPort));
        ASSERT_TRUE(waitForPort(tlsPort));
    }

    void TearDown() override {
        filter.reset();
        stop(tls);
        httpServer.reset();
        if (HasFailure() && fs::exists(folder / "filter.log")) {
            std::ifstream in(folder / "filter.log");
            std::cerr << "--- filter log\n" << in.rdbuf() << "\n";
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    void startFilter(const Json& rules, std::vector<std::string> environment = {}) {
        filter.emplace(NORVANE_WEBFILTER, folder);
        ASSERT_GT(filter->start(rules, std::move(environment)), 0) << "norvane-webfilter did not get ready";
    }

    // curl's exit code: 0 = answered; 7, 35, 56 = refused or reset; 28 = timed out.
    int curl(const std::string& url, const std::string& host, std::uint16_t port,
             const std::string& program = "curl") {
        return run({program, "-sS", "-k", "-o", "/dev/null", "--max-time", "10", "--resolve",
                    host + ":" + std::to_string(port) + ":127.0.0.1", url},
                   (folder / "curl.log").string())
            .exitCode;
    }
    int http(const std::string& host, const std::string& program = "curl") {
        return curl("http://" + host + ":" + std::to_string(httpPort) + "/", host, httpPort, program);
    }
    // curl with extra leading arguments (a user to run as, a socket option).
    int curlWith(std::vector<std::string> prefix, std::vector<std::string> options, const std::string& url,
                 const std::string& resolve) {
        std::vector<std::string> argv = std::move(prefix);
        for (const char* a : {"curl", "-sS", "-k", "-o", "/dev/null", "--max-time", "10"}) argv.emplace_back(a);
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--resolve", resolve, url});
        return run(argv, (folder / "curl.log").string()).exitCode;
    }
    static std::string curlPath() {
        std::string path = run({"sh", "-c", "command -v curl"}).output;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        return path;
    }
    int https(const std::string& host, const std::string& program = "curl") {
        return curl("https://" + host + ":" + std::to_string(tlsPort) + "/", host, tlsPort, program);
    }

    static void expectBlockedFast(int exitCode, const std::string& what) {
        EXPECT_NE(exitCode, 0) << what << " got through";
        EXPECT_NE(exitCode, 28) << what << " was left to time out instead of being reset";
    }

    fs::path folder;
    std::optional<HttpServer> httpServer;
    pid_t tls = -1;
    std::optional<WebFilterProcess> filter;
};

TEST_F(WebFilterNamespaceTest, BlockedHostsAreResetAndReportedOthersPass) {
    startFilter({{"blocked", {"example.test"}}});
    IpcTestClient app(filter->socketPath());
    ASSERT_TRUE(app.connected());
    app.send(ipc::registerCall(1));
    EXPECT_EQ(app.receive(), Json({{"reply", 1}, {"value", true}}));

    EXPECT_EQ(http("other.test"), 0);
    EXPECT_EQ(https("other.test"), 0);
    expectBlockedFast(http("example.test"), "HTTP Host example.test");
    EXPECT_EQ(app.receive(), ipc::blockedCall("example.test"));
    // Within the 5-second window the same host is not reported again.
    expectBlockedFast(http("www.example.test"), "HTTP Host www.example.test");
    expectBlockedFast(http("example.test"), "HTTP Host example.test, again");
    EXPECT_EQ(app.receive(), ipc::blockedCall("www.example.test"));
    EXPECT_FALSE(app.receive(200ms));
    // Last: the TLS server serves one connection at a time, and a blocked
    // client's half-open connection stays with it.
    expectBlockedFast(https("news.example.test"), "TLS server name news.example.test");
    EXPECT_EQ(app.receive(), ipc::blockedCall("news.example.test"));

    // The filter's packet rules leave with it.
    stop(filter->pid);
    EXPECT_NE(run({"iptables", "-t", "mangle", "-S", "NORVANE_WEBFILTER"}).exitCode, 0);
    EXPECT_EQ(http("example.test"), 0);
}

TEST_F(WebFilterNamespaceTest, OnlyTheApplicationCanRegister) {
    startFilter({{"blocked", {"example.test"}}});
    // python3 speaks the protocol but is not the application's executable.
    const std::string client = R"(
import socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.settimeout(5)
body = b'{"id":1,"message":"register:"}'
try:
    s.sendall(struct.pack('>I', len(body)) + body)
    print('closed' if s.recv(100) == b'' else 'answered')
except (BrokenPipeError, ConnectionResetError):
    print('closed')
except socket.timeout:
    print('timeout')
)";
    const auto result = run({"python3", "-c", client, filter->socketPath()}, (folder / "python.log").string());
    EXPECT_EQ(result.output, "closed\n") << std::ifstream(folder / "python.log").rdbuf();
}

TEST_F(WebFilterNamespaceTest, AllowOnlyRestrictsBrowsersOnly) {
    // A client whose executable is named like a browser is that browser.
    const auto firefox = folder / "firefox";
    fs::copy_file(curlPath(), firefox);
    startFilter({{"allowOnly", {"docs.test"}}, {"browsers", {"org.mozilla.firefox"}}});
    EXPECT_EQ(http("docs.test", firefox.string()), 0);
    EXPECT_EQ(https("www.docs.test", firefox.string()), 0);
    expectBlockedFast(http("other.test", firefox.string()), "browser to other.test");
    expectBlockedFast(https("other.test", firefox.string()), "browser to other.test over TLS");
    EXPECT_EQ(http("other.test"), 0) << "not a browser: allow-only does not apply";
}

TEST_F(WebFilterNamespaceTest, BrowsersGetNoQuicWhileARuleIsActive) {
    // A UDP echo on port 443; a client that sends one datagram and reads the echo.
    const std::string echo = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 443))
while True:
    data, peer = s.recvfrom(2048); s.sendto(data, peer)
)";
    const std::string client = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(5); s.connect(('127.0.0.1', 443))
try:
    s.send(b'quic'); print('echo' if s.recv(100) == b'quic' else 'other')
except ConnectionRefusedError:
    print('refused')
except socket.timeout:
    print('timeout')
)";
    pid_t server = start({"/usr/bin/python3", "-c", echo}, {}, (folder / "udp.log").string());
    const auto firefox = folder / "firefox";
    fs::copy_file(fs::canonical("/usr/bin/python3"), firefox);
    startFilter({{"blocked", {"example.test"}}, {"browsers", {"org.mozilla.firefox"}}});
    EXPECT_EQ(run({"/usr/bin/python3", "-c", client}).output, "echo\n") << "not a browser";
    EXPECT_EQ(run({firefox.string(), "-c", client}).output, "refused\n") << "a browser's QUIC fails at once";
    stop(server);
}

TEST_F(WebFilterNamespaceTest, AUsersRulesApplyToThatUsersFlowsAndReportsOnlyToThem) {
    constexpr UserId alice = 4242;
    startFilter(Json::object());
    ASSERT_TRUE(saveRules(filter->configuration(), alice, {{"blocked", {"example.test"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 1 blocked"));
    // Root's application (this test) registers; Alice's flow is hers to hear of.
    IpcTestClient rootsApp(filter->socketPath());
    rootsApp.send(ipc::registerCall(1));
    ASSERT_TRUE(rootsApp.receive());
    const std::vector<std::string> asAlice = {"setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"};
    const std::string url = "http://example.test:" + std::to_string(httpPort) + "/";
    const std::string resolve = "example.test:" + std::to_string(httpPort) + ":127.0.0.1";
    expectBlockedFast(curlWith(asAlice, {}, url, resolve), "Alice's request to example.test");
    EXPECT_EQ(http("example.test"), 0) << "root has no rules";
    EXPECT_FALSE(rootsApp.receive(300ms)) << "root's application heard of Alice's blocked host";
}

TEST_F(WebFilterNamespaceTest, FlowsOfUsersWithoutRulesAreLeftUnmarked) {
    constexpr UserId alice = 4242;
    // After the filter's chains: the packets to the HTTP server whose
    // connection carries a mark, and those that carry one themselves.
    struct Restore {
        ~Restore() { run({"iptables", "-t", "mangle", "-F", "POSTROUTING"}); }
    } restore;
    for (const char* match : {"connmark", "mark"})
        ASSERT_EQ(run({"iptables", "-t", "mangle", "-A", "POSTROUTING", "-p", "tcp", "--dport", std::to_string(httpPort),
                       "-m", match, "!", "--mark", "0"})
                      .exitCode,
                  0);
    const auto marked = [] {
        std::vector<long> counts;
        std::istringstream rules(run({"iptables", "-t", "mangle", "-L", "POSTROUTING", "-v", "-n", "-x"}).output);
        std::string line;
        for (int header = 0; header < 2 && std::getline(rules, line); ++header) {
        }
        for (long packets = 0; rules >> packets && std::getline(rules, line);) counts.push_back(packets);
        return counts;
    };
    startFilter(Json::object());  // root: no rule
    ASSERT_TRUE(saveRules(filter->configuration(), alice, {{"blocked", {"example.test"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 1 blocked"));
    EXPECT_EQ(http("other.test"), 0);
    EXPECT_EQ(http("example.test"), 0) << "root has no rules";
    EXPECT_EQ(marked(), (std::vector<long>{0, 0})) << "[connection marked, packet marked]";
    // Alice's allowed flow is remembered in its connection's mark, so the count sees marks.
    const std::vector<std::string> asAlice = {"setpriv", "--reuid=4242", "--regid=4242", "--clear-groups"};
    EXPECT_EQ(curlWith(asAlice, {}, "http://other.test:" + std::to_string(httpPort) + "/",
                       "other.test:" + std::to_string(httpPort) + ":127.0.0.1"),
              0);
    const auto after = marked();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(after[0], 0) << "alice's connection";
    EXPECT_EQ(after[1], 0) << "an allowed flow's packets keep their own mark";
}

TEST_F(WebFilterNamespaceTest, OnlyUsersWhoseRulesCanBlockAreQueued) {
    constexpr UserId alice = 4242;
    constexpr UserId bob = 4343;
    startFilter(Json::object());  // root: no rule
    // Bob's rules name browsers and exempt hosts but block nothing.
    ASSERT_TRUE(saveRules(filter->configuration(), bob, {{"browsers", {"org.mozilla.firefox"}}, {"exempt", {"a.test"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 0 blocked", 2));  // root's, then bob's
    ASSERT_TRUE(saveRules(filter->configuration(), alice, {{"blocked", {"example.test"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 1 blocked"));
    const auto queuedUsers = [](const char* program) {
        std::vector<std::string> users;
        std::istringstream rules(run({program, "-t", "mangle", "-S", "NORVANE_WEBFILTER_USERS"}).output);
        for (std::string line, word; std::getline(rules, line);) {
            std::istringstream words(line);
            while (words >> word)
                if (word == "--uid-owner" && words >> word) users.push_back(word);
        }
        return users;
    };
    for (const char* program : {"iptables", "ip6tables"}) {
        // Alice's rules reach the packet rules just after the filter logs them.
        std::vector<std::string> users;
        for (int i = 0; i < 250 && std::find(users.begin(), users.end(), "4242") == users.end(); ++i) {
            if (i > 0) poll(nullptr, 0, 20);  // iptables runs on the filter's own time
            users = queuedUsers(program);
        }
        EXPECT_EQ(users, (std::vector<std::string>{"4242", "4242"})) << program << ": alice's queue and drop rules only";
    }
}

TEST_F(WebFilterNamespaceTest, OneUsersFloodOfFlowsToNameLeavesOtherUsersVerdictsAlone) {
    constexpr UserId alice = 4242;
    startFilter({{"blocked", {"example.test"}}});
    ASSERT_TRUE(saveRules(filter->configuration(), alice,
                          {{"blocked", {"example.test"}}, {"browsers", {"org.mozilla.firefox"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 1 blocked", 2));
    // Alice sends one QUIC datagram from each of thousands of sockets that stay
    // open: every flow asks whose it is, and each answer means searching her
    // process's thousands of descriptors.
    const std::string flood = R"(
import resource, socket, sys, time
resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(6000)]
for s in sockets:
    try:
        s.sendto(b'q', ('127.0.0.1', 443))
    except OSError:
        pass  # refused at once: a flow of an earlier run that was dropped
print('sent', flush=True)
time.sleep(120)
)";
    // What it prints goes to a file the test made (its descriptor is handed down).
    const auto output = folder / "flood.log";
    pid_t flooding = start({"setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "/usr/bin/python3", "-c", flood}, {},
                           output.string());
    struct Stop {
        pid_t& pid;
        ~Stop() { stop(pid, SIGKILL); }
    } stopFlood{flooding};
    bool sent = false;
    for (int i = 0; i < 600 && !sent; ++i) {
        std::ifstream in(output);
        std::string line;
        sent = std::getline(in, line) && line == "sent";
        if (!sent) poll(nullptr, 0, 50);  // the flood runs on its own time
    }
    ASSERT_TRUE(sent) << std::ifstream(output).rdbuf();
    // Root's flows are judged while Alice's wait (curl gives up after 10 seconds).
    EXPECT_EQ(http("other.test"), 0);
    expectBlockedFast(http("example.test"), "root's request to example.test during the flood");
}

// Packets waiting in the filter's queue now (per namespace).
long queuedNow() {
    std::ifstream in("/proc/net/netfilter/nfnetlink_queue");
    long number = -1, port = 0, total = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        if (fields >> number >> port >> total && number == 7300) return total;
    }
    return -1;
}

// Another user's flood of tiny datagrams, each a new connection, while the
// filter is stopped: whatever the flood puts into the queue stays there.
// Were the queue full, the kernel would let Alice's packets pass unjudged.
class QueueFloodTest : public WebFilterNamespaceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueFloodTest, AnotherUsersFloodNeverLetsABlockedHostThrough) {
    constexpr UserId alice = 4242;
    constexpr UserId bob = 4343;
    const bool bobHasRules = GetParam();
    startFilter(Json::object());
    ASSERT_TRUE(saveRules(filter->configuration(), alice, {{"blocked", {"example.test"}}}));
    if (bobHasRules) {
        ASSERT_TRUE(saveRules(filter->configuration(), bob, {{"blocked", {"elsewhere.test"}}}));
    }
    ASSERT_TRUE(filter->waitForLog("rules: 1 blocked", bobHasRules ? 2 : 1));
    const std::string flood = R"(
import socket
for port in range(20000, 32000):
    # A socket each: a queued datagram holds its socket's send buffer.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setblocking(False)
    try:
        s.sendto(b'x', ('127.0.0.1', port))
    except OSError:
        pass
    s.close()
)";
    kill(filter->pid, SIGSTOP);
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{filter->pid};
    const auto floodStarted = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"setpriv", "--reuid=4343", "--regid=4343", "--clear-groups", "/usr/bin/python3", "-c", flood}).exitCode, 0);
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStarted).count();
    const long afterFlood = queuedNow();
    // At most Bob's burst and then his rate for as long as the flood ran (on a
    // busy machine it runs longer): far below the queue's length.
    EXPECT_LE(afterFlood, NetfilterRules::userBurst + static_cast<long>(NetfilterRules::userRate * floodSeconds))
        << "bob's flood holds the queue; it ran " << floodSeconds << " s";
    pid_t client = start({"setpriv", "--reuid=4242", "--regid=4242", "--clear-groups", "curl", "-sS", "-o", "/dev/null",
                          "--max-time", "10", "--resolve", "example.test:" + std::to_string(httpPort) + ":127.0.0.1",
                          "http://example.test:" + std::to_string(httpPort) + "/"},
                         {}, (folder / "curl.log").string());
    // Her first packet waits in the queue for the stopped filter.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = queuedNow() > afterFlood;
        if (!waiting) poll(nullptr, 0, 20);  // curl starts on its own time
    }
    EXPECT_TRUE(waiting) << "alice's connection was not queued";
    kill(filter->pid, SIGCONT);
    int status = 0;
    waitpid(client, &status, 0);
    expectBlockedFast(WIFEXITED(status) ? WEXITSTATUS(status) : -1, "alice's request to example.test after the flood");
}

INSTANTIATE_TEST_SUITE_P(ByAUserWithAndWithoutRules, QueueFloodTest, ::testing::Values(false, true));

TEST_F(WebFilterNamespaceTest, Ipv6IsFilteredAndItsRulesLeaveWithTheFilter) {
    HttpServer v6(true);
    startFilter({{"blocked", {"example.test"}}});
    const std::string resolve = "example.test:" + std::to_string(httpPort) + ":[::1]";
    const std::string url = "http://example.test:" + std::to_string(httpPort) + "/";
    expectBlockedFast(curlWith({}, {}, url, resolve), "example.test over IPv6");
    EXPECT_EQ(curlWith({}, {}, "http://other.test:" + std::to_string(httpPort) + "/",
                       "other.test:" + std::to_string(httpPort) + ":[::1]"),
              0);
    stop(filter->pid);
    for (const char* table : {"mangle", "filter"}) {
        EXPECT_NE(run({"ip6tables", "-t", table, "-S", "NORVANE_WEBFILTER"}).exitCode, 0) << table;
        EXPECT_EQ(run({"ip6tables", "-t", table, "-S", "OUTPUT"}).output.find("NORVANE"), std::string::npos) << table;
    }
    for (const char* program : {"iptables", "ip6tables"})
        EXPECT_NE(run({program, "-t", "mangle", "-S", "NORVANE_WEBFILTER_USERS"}).exitCode, 0) << program;
    EXPECT_EQ(curlWith({}, {}, url, resolve), 0);
}

TEST_F(WebFilterNamespaceTest, SavedRulesAreReloadedWhileRunning) {
    startFilter({{"blocked", {"example.test"}}});
    expectBlockedFast(http("example.test"), "example.test");
    // Two hosts, so the reading of the new rules is told apart in the log from
    // a rereading of the old ones (changing the folder is news too).
    ASSERT_TRUE(saveRules(filter->configuration(), 0, {{"blocked", {"other.test", "unused.test"}}}));
    ASSERT_TRUE(filter->waitForLog("rules: 2 blocked"));
    expectBlockedFast(http("other.test"), "other.test after the reload");
    EXPECT_EQ(http("example.test"), 0) << "no longer blocked";
    // SIGHUP (systemctl reload) rereads the rules; it does not stop the filter.
    const auto readBeforeHangup = filter->logCount("rules: ");
    kill(filter->pid, SIGHUP);
    ASSERT_TRUE(filter->waitForLog("rules: ", readBeforeHangup + 1));
    EXPECT_EQ(waitpid(filter->pid, nullptr, WNOHANG), 0) << "still running";
    expectBlockedFast(http("other.test"), "other.test after SIGHUP");
}

TEST_F(WebFilterNamespaceTest, ARestartReplacesStaleRulesLeftByAKilledFilter) {
    startFilter({{"blocked", {"example.test"}}});
    stop(filter->pid, SIGKILL);
    startFilter({{"blocked", {"example.test"}}});
    for (const char* program : {"iptables", "ip6tables"})
        for (const char* table : {"mangle", "filter"}) {
            const auto rules = run({program, "-t", table, "-S", "OUTPUT"}).output;
            const auto first = rules.find("-j NORVANE_WEBFILTER");
            EXPECT_NE(first, std::string::npos) << program << " " << table;
            EXPECT_EQ(first, rules.rfind("-j NORVANE_WEBFILTER")) << program << " " << table << ": one jump, not two";
        }
    expectBlockedFast(http("example.test"), "example.test after the restart");
    EXPECT_EQ(http("other.test"), 0);
}

TEST_F(WebFilterNamespaceTest, TcpFastOpenDataInTheSynIsJudged) {
    // Client and server both use Fast Open without a cookie, so the first
    // connection already carries its ClientHello in the SYN.
    const std::string sysctl = "/proc/sys/net/ipv4/tcp_fastopen";
    struct Restore {
        std::string path, value;
        ~Restore() { std::ofstream(path) << value; }
    } restore{sysctl, ""};
    std::ifstream(sysctl) >> restore.value;
    { std::ofstream(sysctl) << 0x607; }
    startFilter({{"blocked", {"example.test"}}});
    const std::string resolve = "news.example.test:" + std::to_string(tlsPort) + ":127.0.0.1";
    const std::string url = "https://news.example.test:" + std::to_string(tlsPort) + "/";
    expectBlockedFast(curlWith({}, {"--tcp-fastopen"}, url, resolve), "TLS server name in a Fast Open SYN");
}

TEST_F(WebFilterNamespaceTest, AllowedFlowsKeepTheirPacketMarkForPolicyRouting) {
    // The usual VPN set-up: traffic without the tunnel's exact mark is routed
    // into the tunnel; here, for 127.0.0.2, that route is "prohibit", so a
    // packet whose mark the filter changed is refused by routing.
    struct Restore {
        ~Restore() {
            run({"ip", "rule", "del", "pref", "10"});
            run({"ip", "route", "flush", "table", "100"});
            run({"ip", "rule", "add", "pref", "0", "lookup", "local"});
            run({"ip", "rule", "del", "pref", "100"});
        }
    } restore;
    ASSERT_EQ(run({"ip", "rule", "add", "pref", "100", "lookup", "local"}).exitCode, 0);
    ASSERT_EQ(run({"ip", "rule", "del", "pref", "0"}).exitCode, 0);
    ASSERT_EQ(run({"ip", "rule", "add", "pref", "10", "not", "fwmark", "0x1234", "to", "127.0.0.2", "lookup", "100"})
                  .exitCode, 0);
    ASSERT_EQ(run({"ip", "route", "add", "prohibit", "127.0.0.2", "table", "100"}).exitCode, 0);
    startFilter({{"blocked", {"example.test"}}});
    // A server on 127.0.0.2 and a client whose socket carries the mark.
    const std::string marked = R"(
import socket, struct, sys, threading
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); l.bind(('127.0.0.2', 8081)); l.listen(4)
def serve():
    c, _ = l.accept(); c.recv(1000); c.sendall(b'ok'); c.close()
threading.Thread(target=serve, daemon=True).start()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_MARK, 0x1234); s.settimeout(5)
try:
    s.connect(('127.0.0.2', 8081))
    s.sendall(b'GET / HTTP/1.1\r\nHost: ' + sys.argv[1].encode() + b'\r\n\r\n')
    answer = s.recv(1000)
    # Not one packet lost to a wrong route on the way (a retransmission would hide it).
    retransmitted = struct.unpack('I', s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)[100:104])[0]
    print('ok' if answer == b'ok' and retransmitted == 0 else 'retransmitted' if answer == b'ok' else 'other')
except OSError as e:
    print(type(e).__name__)
)";
    EXPECT_EQ(run({"python3", "-c", marked, "other.test"}).output, "ok\n") << "a peeked, allowed flow";
    EXPECT_EQ(run({"python3", "-c", marked, "other.test"}).output, "ok\n") << "and again";
    EXPECT_NE(run({"python3", "-c", marked, "example.test"}).output, "ok\n") << "a blocked one";
    stop(filter->pid);
}

TEST_F(WebFilterNamespaceTest, ABrowsersChildProcessIsTheBrowser) {
    // Launched from Chrome's desktop file, the browser's own process starts
    // another (its network service) that makes the connections.
    const auto chrome = folder / "chrome";
    fs::copy_file(curlPath(), chrome);
    const auto launcher = folder / "launcher";
    fs::copy_file(fs::canonical("/usr/bin/python3"), launcher);
    startFilter({{"allowOnly", {"docs.test"}}, {"browsers", {"com.google.Chrome"}}});
    const std::string launch = R"(
import os, subprocess, sys
os.environ['GIO_LAUNCHED_DESKTOP_FILE'] = '/usr/share/applications/google-chrome.desktop'
os.environ['GIO_LAUNCHED_DESKTOP_FILE_PID'] = str(os.getpid())
sys.exit(subprocess.call(sys.argv[1:]))
)";
    const auto through = [&](const std::string& host) {
        return run({launcher.string(), "-c", launch, chrome.string(), "-sS", "-o", "/dev/null", "--max-time", "10",
                    "--resolve", host + ":" + std::to_string(httpPort) + ":127.0.0.1",
                    "http://" + host + ":" + std::to_string(httpPort) + "/"},
                   (folder / "curl.log").string())
            .exitCode;
    };
    EXPECT_EQ(through("docs.test"), 0);
    expectBlockedFast(through("other.test"), "the browser's child process to other.test");
}

TEST_F(WebFilterNamespaceTest, TheFilterRunsWithFewPrivilegesAndItsOwnHelpers) {
    // A PATH that offers another "iptables" first: the filter must not run it.
    const auto fakes = folder / "fakes";
    fs::create_directories(fakes);
    const auto marker = folder / "fake-ran";
    for (const char* name : {"iptables", "ip6tables"}) {
        std::ofstream(fakes / name) << "#!/bin/sh\ntouch " << marker.string() << "\nexit 1\n";
        fs::permissions(fakes / name, fs::perms::owner_all);
    }
    startFilter({{"blocked", {"example.test"}}}, {"PATH=" + fakes.string() + ":/usr/sbin:/usr/bin:/sbin:/bin"});
    EXPECT_FALSE(fs::exists(marker)) << "ran an iptables found through PATH";
    expectBlockedFast(http("example.test"), "example.test");
    std::ifstream status("/proc/" + std::to_string(filter->pid) + "/status");
    std::string effective, bounding;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapEff:")) effective = line.substr(line.find_first_not_of(" \t", 7));
        if (line.starts_with("CapBnd:")) bounding = line.substr(line.find_first_not_of(" \t", 7));
    }
    // DAC_READ_SEARCH (2), NET_ADMIN (12), NET_RAW (13), SYS_PTRACE (19).
    EXPECT_EQ(effective, "0000000000083004");
    EXPECT_EQ(bounding, "0000000000083004");
}

TEST_F(WebFilterNamespaceTest, TheWatchdogIsFedAndRemovedRulesComeBack) {
    startFilter({{"blocked", {"example.test"}}}, {"WATCHDOG_USEC=300000"});
    EXPECT_TRUE(filter->waitForNotification("WATCHDOG=1", 2s)) << "the packet thread feeds the watchdog";
    // A firewall reload that drops our jumps.
    for (const char* program : {"iptables", "ip6tables"})
        for (const char* table : {"mangle", "filter"})
            run({program, "-t", table, "-D", "OUTPUT", "-j", "NORVANE_WEBFILTER"});
    EXPECT_EQ(http("example.test"), 0) << "not filtered while the jumps are gone";
    ASSERT_TRUE(filter->waitForLog("packet rules were removed"));
    // Back once the filter has put them back (it logs first, then installs).
    bool blocked = false;
    for (int i = 0; i < 100 && !blocked; ++i) {
        blocked = run({"iptables", "-t", "mangle", "-C", "OUTPUT", "-j", "NORVANE_WEBFILTER"}).exitCode == 0 &&
                  run({"iptables", "-t", "filter", "-C", "OUTPUT", "-j", "NORVANE_WEBFILTER"}).exitCode == 0;
        if (!blocked) poll(nullptr, 0, 50);  // iptables runs on the filter's own time
    }
    ASSERT_TRUE(blocked);
    expectBlockedFast(http("example.test"), "example.test once the rules are back");
}

TEST_F(WebFilterNamespaceTest, AQueueOverrunIsReported) {
    startFilter({{"blocked", {"example.test"}}});
    // Stopped, the filter reads nothing; large datagrams of many new flows then
    // fill its socket's buffer (whole packets are copied to it) before the
    // queue is full. Fewer than the user's burst into the queue (2000), so
    // none is dropped before it: about 90 MB against a 16 MB buffer.
    kill(filter->pid, SIGSTOP);
    const std::string flood = R"(
import socket
payload = b'x' * 60000
for i in range(1500):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(payload, ('127.0.0.1', 9))
    s.close()
)";
    run({"python3", "-c", flood});
    kill(filter->pid, SIGCONT);
    EXPECT_TRUE(filter->waitForLog("queue overrun"));
}

TEST_F(WebFilterNamespaceTest, TrafficPassesWhenTheFilterIsKilled) {
    startFilter({{"blocked", {"example.test"}}});
    expectBlockedFast(http("example.test"), "example.test");
    stop(filter->pid, SIGKILL);
    // The rules are still there, but nobody reads the queue: it is bypassed.
    EXPECT_EQ(run({"iptables", "-t", "mangle", "-S", "NORVANE_WEBFILTER"}).exitCode, 0);
    EXPECT_EQ(http("example.test"), 0);
    EXPECT_EQ(https("news.example.test"), 0);
}

}  // namespace
}  // namespace norvane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    norvane::namespaceError = norvane::test::enterNetworkNamespace();
    return RUN_ALL_TESTS();
}
