// norvane-webfilter for real, in a network namespace that this test process
// makes for itself (loopback only): a local HTTP server and a local TLS server
// (openssl s_server), the filter's packet rules and queue inside the
// namespace, curl as the client. Needs root (CI runs as root); skips otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "extension/IpcProtocol.h"
#include "tests/fakes/FakeFilterConfigurationSource.h"
#include "tests/filter/IpcTestClient.h"

extern char** environ;

namespace norvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string namespaceError;  // why the namespace could not be made, if it could not

constexpr std::uint16_t httpPort = 8080;
constexpr std::uint16_t tlsPort = 8443;

struct Finished {
    int exitCode = -1;
    std::string output;
};

// Runs a program (no shell) and collects its standard output.
Finished run(std::vector<std::string> argv, const std::string& stderrFile = "/dev/null") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Finished result;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(out[0]);
    return result;
}

pid_t start(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment, const std::string& log) {
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A port accepts connections: the server is up. Bounded by a deadline.
bool waitForPort(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) return true;
        poll(nullptr, 0, 10);  // the server is still starting
    }
    return false;
}

// An HTTP/1.1 server on 127.0.0.1 that answers every request with "ok", one
// thread per connection: a blocked client's half-open connection holds up
// nobody else.
class HttpServer {
public:
    HttpServer() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(httpPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listenFd, 16);
        acceptor = std::thread([this] { acceptAll(); });
    }
    ~HttpServer() {
        shutdown(listenFd, SHUT_RDWR);
        acceptor.join();
        {
            std::lock_guard guard(lock);
            for (const int fd : open) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections) t.join();
        close(listenFd);
    }

private:
    void acceptAll() {
        for (;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard guard(lock);
            open.push_back(fd);
            connections.emplace_back([this, fd] { answer(fd); });
        }
    }
    void answer(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        std::lock_guard guard(lock);
        std::erase(open, fd);
        close(fd);
    }

    int listenFd = -1;
    std::thread acceptor;
    std::mutex lock;  // guards open and connections
    std::vector<int> open;
    std::vector<std::thread> connections;
};

class WebFilterNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!namespaceError.empty()) GTEST_SKIP() << namespaceError;
        char name[] = "/tmp/norvane-webfilter-e2e-XXXXXX";
        folder = mkdtemp(name);
        fs::create_directory(folder / "config");
        fs::create_directory(folder / "bundle");
        // The program with its manifest beside it, as installed.
        fs::copy_file(NORVANE_WEBFILTER, folder / "bundle/norvane-webfilter");
        const Json manifest = {
            {"NetworkExtension", {{"NEMachServiceName", (folder / "filter.sock").string()}}},
            {"NorvaneWebFilter",
             {{"applicationExecutable", fs::read_symlink("/proc/self/exe").string()},
              {"configurationFolder", (folder / "config").string()},
              {"queue", 7300}}}};
        std::ofstream(folder / "bundle/norvane-webfilter.json") << manifest.dump();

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
        stop(filter);
        stop(tls);
        httpServer.reset();
        if (HasFailure() && fs::exists(folder / "filter.log")) {
            std::ifstream in(folder / "filter.log");
            std::cerr << "--- filter log\n" << in.rdbuf() << "\n";
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    void startFilter(const Json& rules) {
        // Flows of this test's processes are root's: root's saved configuration.
        std::ofstream(folder / "config/0.json") << savedFilterConfiguration(rules).dump();
        const std::string notifyPath = (folder / "notify").string();
        const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, notifyPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        filter = start({(folder / "bundle/norvane-webfilter").string()}, {"NOTIFY_SOCKET=" + notifyPath},
                       (folder / "filter.log").string());
        ASSERT_GT(filter, 0);
        // Ready once the queue is bound and the packet rules are in place.
        bool ready = false;
        for (pollfd p{notify, POLLIN, 0}; !ready && poll(&p, 1, 10000) > 0;) {
            char message[256] = {};
            const ssize_t n = recv(notify, message, sizeof message - 1, 0);
            ready = n > 0 && std::string(message).find("READY=1") != std::string::npos;
        }
        close(notify);
        unlink(notifyPath.c_str());
        ASSERT_TRUE(ready) << "norvane-webfilter did not get ready";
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
    pid_t filter = -1;
};

TEST_F(WebFilterNamespaceTest, BlockedHostsAreResetAndReportedOthersPass) {
    startFilter({{"blocked", {"example.test"}}});
    test::IpcTestClient app((folder / "filter.sock").string());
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
    stop(filter);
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
    const auto result = run({"python3", "-c", client, (folder / "filter.sock").string()}, (folder / "python.log").string());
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

TEST_F(WebFilterNamespaceTest, TrafficPassesWhenTheFilterIsKilled) {
    startFilter({{"blocked", {"example.test"}}});
    expectBlockedFast(http("example.test"), "example.test");
    stop(filter, SIGKILL);
    // The rules are still there, but nobody reads the queue: it is bypassed.
    EXPECT_EQ(run({"iptables", "-t", "mangle", "-S", "NORVANE_WEBFILTER"}).exitCode, 0);
    EXPECT_EQ(http("example.test"), 0);
    EXPECT_EQ(https("news.example.test"), 0);
}

}  // namespace
}  // namespace norvane

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread exists, so that every thread and child is inside.
    if (geteuid() != 0) {
        norvane::namespaceError = "needs root to make a network namespace";
    } else if (unshare(CLONE_NEWNET) != 0) {
        norvane::namespaceError = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    } else if (norvane::run({"ip", "link", "set", "lo", "up"}).exitCode != 0) {
        norvane::namespaceError = "cannot bring up loopback in the namespace";
    }
    return RUN_ALL_TESTS();
}
