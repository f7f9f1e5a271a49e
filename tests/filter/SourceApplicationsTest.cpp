#include "platform/linux/filter/SourceApplications.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// A connected TCP pair on loopback; the client side is this process's.
struct LoopbackConnection {
    LoopbackConnection() {
        server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(server, 1);
        socklen_t length = sizeof address;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockaddr_in local{};
        length = sizeof local;
        getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);
        tuple.family = AF_INET;
        tuple.protocol = IPPROTO_TCP;
        std::memcpy(tuple.localAddress.data(), &local.sin_addr, 4);
        std::memcpy(tuple.remoteAddress.data(), &address.sin_addr, 4);
        tuple.localPort = ntohs(local.sin_port);
        tuple.remotePort = ntohs(address.sin_port);
    }
    ~LoopbackConnection() {
        close(client);
        close(server);
    }
    int server = -1;
    int client = -1;
    PacketHeaders::Tuple tuple;
};

TEST(SourceApplicationsTest, NamesTheProcessBehindASocket) {
    LoopbackConnection connection;
    SourceApplications applications;
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(applications.identify(connection.tuple), self);
    PacketHeaders::Tuple nobody = connection.tuple;
    nobody.localPort = 1;
    EXPECT_EQ(applications.identify(nobody), std::nullopt) << "no such socket";
}

TEST(SourceApplicationsTest, ExecutablesGoThroughTheBrowserAliases) {
    // A program installed as "firefox-esr" is the browser the tables call org.mozilla.firefox.
    char folder[] = "/tmp/norvane-app-XXXXXX";
    const fs::path dir = mkdtemp(folder);
    const fs::path browser = dir / "firefox-esr";
    fs::copy_file("/bin/sleep", browser);
    // The pipe's write end closes on exec: end of file means the child runs the copy.
    int execed[2];
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        execl(browser.c_str(), "firefox-esr", "30", nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(execed[1]);
    char byte;
    ASSERT_EQ(read(execed[0], &byte, 1), 0);
    close(execed[0]);
    const auto name = SourceApplications::nameProcess(child);
    EXPECT_EQ(name, "org.mozilla.firefox");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(SourceApplications::nameProcess(child), std::nullopt) << "gone";
    fs::remove_all(dir);
}

// A child process that runs `body` and then waits to be killed; `body` writes
// what the parent needs on `out` (ends with a byte once ready).
struct Child {
    template <typename Body>
    explicit Child(Body body) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            body(fds[1]);
            for (;;) pause();
        }
        close(fds[1]);
        out = fds[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    template <typename T>
    bool receive(T& value) const {
        return read(out, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }
    pid_t pid = -1;
    int out = -1;
};

// Another user's setuid helpers hold many descriptors; a victim's lookup must
// not read them (it did, and ran past its deadline, so her browser went
// unnamed and her allow-only list did not apply to it).
TEST(SourceApplicationsTest, LookupReadsOnlyTheSocketOwnersProcesses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes of two users";
    constexpr uid_t victim = 4243;
    constexpr uid_t other = 4244;
    // As many as the machine lets a process hold, up to what the attack used.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    const int heldByHelper = static_cast<int>(std::min<rlim_t>(limit.rlim_max - 64, 20000));
    ASSERT_GT(heldByHelper, 5000);
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();

    for (const bool dumpable : {true, false}) {
        SCOPED_TRACE(dumpable ? "victim dumpable" : "victim not dumpable");
        // Started first, so a scan in pid order would meet it before the victim.
        const Child helper([&](int out) {
            // As a setuid-root program that `other` started: real uid his, effective root.
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || setresuid(other, 0, 0) != 0) _exit(1);
            const int null = open("/dev/null", O_RDONLY);
            for (int i = 0; i < heldByHelper; ++i)
                if (dup(null) < 0) _exit(1);
            const char ready = 1;
            if (write(out, &ready, 1) != 1) _exit(1);
        });
        char ready = 0;
        ASSERT_TRUE(helper.receive(ready));

        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(server, 1), 0);
        socklen_t length = sizeof address;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);

        const Child browser([&](int out) {
            if (setresuid(victim, victim, victim) != 0) _exit(1);
            // Changing uid made it undumpable (its /proc folder is root's).
            if (dumpable) prctl(PR_SET_DUMPABLE, 1);
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
            sockaddr_in local{};
            socklen_t size = sizeof local;
            getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
            if (write(out, &local.sin_port, sizeof local.sin_port) != sizeof local.sin_port) _exit(1);
        });
        in_port_t port = 0;
        ASSERT_TRUE(browser.receive(port));
        ASSERT_LT(helper.pid, browser.pid);

        PacketHeaders::Tuple flow;
        flow.family = AF_INET;
        flow.protocol = IPPROTO_TCP;
        const in_addr loopback{htonl(INADDR_LOOPBACK)};
        std::memcpy(flow.localAddress.data(), &loopback, 4);
        std::memcpy(flow.remoteAddress.data(), &loopback, 4);
        flow.localPort = ntohs(port);
        flow.remotePort = ntohs(address.sin_port);

        SourceApplications applications;
        EXPECT_EQ(applications.identify(flow), self);
        // The browser's own descriptors are those it inherited from this test, and its socket.
        EXPECT_LT(applications.descriptorsRead(), 1000u);
        close(server);
    }
}

}  // namespace
}  // namespace norvane
