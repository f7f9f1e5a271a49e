// norvane-webfilter for real, in a network namespace that this test process
// makes for itself (loopback only): a local HTTP server and a local TLS server
// (openssl s_server), the filter's packet rules and queue inside the
// namespace, curl as the client. Needs root (CI runs as root); skips otherwise.
#include <gtest/gtest.h>

#include "extension/IpcProtocol.h"
#include "tests/filter/IpcTestClient.h"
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

    void startFilter(const Json& rules) {
        filter.emplace(NORVANE_WEBFILTER, folder);
        ASSERT_GT(filter->start(rules), 0) << "norvane-webfilter did not get ready";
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
    std::string curlPath = run({"sh", "-c", "command -v curl"}).output;
    while (!curlPath.empty() && curlPath.back() == '\n') curlPath.pop_back();
    fs::copy_file(curlPath, firefox);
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
