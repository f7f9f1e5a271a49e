#include "platform/linux/filter/SourceApplications.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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

}  // namespace
}  // namespace norvane
