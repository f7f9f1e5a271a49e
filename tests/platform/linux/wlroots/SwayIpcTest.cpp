#include "platform/linux/desktop/wlroots/SwayIpc.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace norvane {
namespace {

// A socket in a private folder, served by this test process (not sway):
// every connection gets one `get_tree` reply with a single view.
class PlantedSocket {
public:
    PlantedSocket() {
        char folderTemplate[] = "/tmp/norvane-swayipc-XXXXXX";
        folder = ::mkdtemp(folderTemplate);
        path = folder + "/sway-ipc.1000.4242.sock";
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        server = std::thread([this] { serve(); });
    }
    ~PlantedSocket() {
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        ::close(listener);
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::string path;

private:
    void serve() {
        while (true) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 15'000) <= 0 || !(ready.revents & POLLIN)) return;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) return;
            char header[sway::headerSize];
            if (::recv(client, header, sizeof header, MSG_WAITALL) == static_cast<ssize_t>(sizeof header)) {
                const std::string tree = R"({"id":1,"type":"root","nodes":[{"id":9,"pid":4242,"app_id":"com.wrenfield.app","focused":true}]})";
                const auto reply = sway::encode(sway::getTree, tree);
                (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }
    int listener = -1;
    std::thread server;
};

TEST(SwayIpcTest, ASocketServedByAnotherProgramThanSwayIsRefused) {
    PlantedSocket planted;
    // Named directly, as $SWAYSOCK would name it.
    EXPECT_FALSE(SwayIpc(planted.path).tree()) << "a socket not served by sway was believed";
    // Found beside a socket that is gone, as after a sway restart.
    EXPECT_FALSE(SwayIpc(planted.folder + "/sway-ipc.1000.1.sock").tree()) << "a planted socket was taken for sway's";
}

TEST(SwayIpcTest, ATrustedPeersReplyIsRead) {
    // The same server, its peer check passed: what the refusal above rests on
    // is the check, not the server.
    PlantedSocket planted;
    const auto tree = SwayIpc(planted.path, [](pid_t) { return true; }).tree();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->size(), 1u);
    EXPECT_EQ(tree->front().id, 9);
}

TEST(SwayIpcTest, OnlySwaysInstalledProgramIsTrusted) {
    EXPECT_FALSE(isSwayProcess(::getpid()));
    EXPECT_FALSE(isSwayProcess(0x3fffffff));  // no such process
}

}  // namespace
}  // namespace norvane
