/*
 * Connects UnixIpcClient to a small server running on a thread of the test process and checks what
 * arrives on both sides. LocalServer accepts a peer and behaves as told, while Heard collects
 * messages and the one invalidation under a lock, since they come from the client's thread. Tests
 * connect, perhaps send, and then wait for the invalidation, which serves as the signal that the
 * exchange is over. Because client and server share a process, the server's user and executable
 * are the test's own, and a refusal is provoked by requiring different ones.
 */
#include "platform/linux/webfilter/UnixIpcClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/IpcFrame.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The link leads to the running test binary, which is also the program behind LocalServer's
// socket.
std::string ownExecutable() { return fs::read_symlink("/proc/self/exe").string(); }

// A server on a Unix socket in a folder of the test's own: it accepts one
// peer at a time and answers as the test says.
class LocalServer {
public:
    enum class Behaviour { answer, closeAtOnce, listenOnly };

    explicit LocalServer(const fs::path& path, Behaviour behaviour) : behaviour(behaviour) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds keeps the zero at the end, which the {}
        // initialisation put there.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Bound and listening before the thread starts, so a client can connect as soon as the
        // constructor returns, even if accept has not been reached yet.
        listen(fd, 4);
        thread = std::thread([this] { serve(); });
    }
    ~LocalServer() {
        // Shutting the socket down makes a blocked accept4 fail, which ends serve(). The
        // descriptor is closed only after the join, so its number cannot be reused while the
        // thread still works with it.
        shutdown(fd, SHUT_RDWR);
        thread.join();
        close(fd);
    }

    // Returns a copy taken under the lock, because the server thread may still be appending.
    std::vector<Json> received() {
        std::lock_guard guard(lock);
        return messages;
    }

private:
    void serve() {
        for (;;) {
            const int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) return;
            if (behaviour == Behaviour::closeAtOnce) {
                close(peer);
                continue;
            }
            if (behaviour == Behaviour::listenOnly) {
                char buffer[4096];
                // Reads and discards until the client closes, so the connection is not ended from
                // this side.
                while (recv(peer, buffer, sizeof buffer, 0) > 0) {
                }
                close(peer);
                continue;
            }
            IpcFrameDecoder decoder;
            char buffer[4096];
            for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, 0)) > 0;) {
                // One recv may bring part of a frame or several frames, so the bytes go through
                // the decoder and the inner loop takes out whatever is complete.
                decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                while (auto message = decoder.next()) {
                    {
                        // Stored before the reply goes out, so a test that has seen the connection
                        // end will find the message in received().
                        std::lock_guard guard(lock);
                        messages.push_back(*message);
                    }
                    // The reply and an unrequested message leave in one send, so the client has to
                    // separate two frames that can arrive together.
                    const std::string out = encodeIpcFrame({{"reply", (*message)["id"]}, {"value", true}}) +
                                            encodeIpcFrame({{"message", "blocked:"}, {"host", "example.com"}});
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                    // SIGPIPE that would end the whole test program.
                    send(peer, out.data(), out.size(), MSG_NOSIGNAL);
                    shutdown(peer, SHUT_WR);  // then the client sees the end
                }
            }
            close(peer);
        }
    }

    Behaviour behaviour;
    int fd = -1;
    std::thread thread;
    std::mutex lock;
    std::vector<Json> messages;
};

// What a connection's handlers heard, from the client's thread.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Json> messages;
    std::optional<std::string> invalidated;

    // The handlers keep a pointer to this object, so it has to outlive the connection. The tests
    // declare it first, which destroys it last.
    IpcClient::Handlers handlers() {
        return {[this](const Json& message) {
                    std::lock_guard guard(lock);
                    messages.push_back(message);
                },
                [this](const std::string& reason) {
                    std::lock_guard guard(lock);
                    EXPECT_FALSE(invalidated) << "invalidated twice";
                    invalidated = reason;
                    changed.notify_all();
                }};
    }
    // Waits (bounded, so a missing answer fails instead of hanging) until the
    // connection is invalidated; its reason.
    std::optional<std::string> waitForInvalidation() {
        std::unique_lock guard(lock);
        // The predicate is checked before sleeping, so an invalidation that came before this call
        // is not missed.
        changed.wait_for(guard, 20s, [&] { return invalidated.has_value(); });
        return invalidated;
    }
};

class UnixIpcClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/norvane-ipc-client-XXXXXX";
        folder = mkdtemp(name);
    }
    void TearDown() override { fs::remove_all(folder); }

    [[nodiscard]] std::string socketPath() const { return (folder / "filter.sock").string(); }

    fs::path folder;
    UnixIpcClient client;
};

TEST_F(UnixIpcClientTest, TalksToTheRequiredServer) {
    // Declared before the connection, so the connection is destroyed first. The server's recv then
    // ends, and its thread can be joined.
    LocalServer server(socketPath(), LocalServer::Behaviour::answer);
    Heard heard;
    auto connection = client.connect(socketPath(), {getuid(), ownExecutable()}, heard.handlers());
    EXPECT_TRUE(connection->send({{"message", "register:"}, {"id", 1}}));
    const auto reason = heard.waitForInvalidation();
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "the server closed the connection");
    EXPECT_EQ(server.received(), std::vector{Json({{"message", "register:"}, {"id", 1}})});
    EXPECT_EQ(heard.messages, (std::vector<Json>{{{"reply", 1}, {"value", true}},
                                                 {{"message", "blocked:"}, {"host", "example.com"}}}));
    EXPECT_FALSE(connection->send({{"message", "register:"}, {"id", 2}})) << "gone";
}

TEST_F(UnixIpcClientTest, EveryFailureEndsInOneInvalidationWithItsReason) {
    const struct {
        const char* what;
        std::optional<LocalServer::Behaviour> server;
        ServerRequirement requirement;
        const char* reason;
    } cases[] = {
        {"no server", std::nullopt, {getuid(), ownExecutable()}, "No such file or directory"},
        {"another program", LocalServer::Behaviour::answer, {getuid(), "/usr/libexec/norvane-webfilter/norvane-webfilter"},
         "the server is "},
        {"another user", LocalServer::Behaviour::answer, {getuid() + 1, ownExecutable()}, "the server runs as user"},
        {"accepts and closes", LocalServer::Behaviour::closeAtOnce, {getuid(), ownExecutable()},
         "the server closed the connection"},
    };
    for (const auto& c : cases) {
        // Closing a Unix socket leaves its file behind, and bind fails on an existing path, so the
        // previous row's file has to go.
        fs::remove(socketPath());
        std::optional<LocalServer> server;
        if (c.server) server.emplace(socketPath(), *c.server);
        Heard heard;
        // Even with no server a usable connection object comes back; the failure is reported
        // through the handler.
        auto connection = client.connect(socketPath(), c.requirement, heard.handlers());
        // The result is ignored, because the connection may or may not have been given up by now.
        connection->send({{"message", "register:"}, {"id", 1}});
        const auto reason = heard.waitForInvalidation();
        ASSERT_TRUE(reason) << c.what;
        EXPECT_NE(reason->find(c.reason), std::string::npos) << c.what << ": " << *reason;
        EXPECT_TRUE(heard.messages.empty()) << c.what;
        if (server) {
            EXPECT_TRUE(server->received().empty()) << c.what << ": nothing reaches a refused server";
        }
    }
}

TEST_F(UnixIpcClientTest, InvalidateEndsTheConnectionWithoutAReason) {
    LocalServer server(socketPath(), LocalServer::Behaviour::listenOnly);
    Heard heard;
    auto connection = client.connect(socketPath(), {getuid(), ownExecutable()}, heard.handlers());
    connection->invalidate();
    // An empty string is an invalidation without a reason. A timeout would give nullopt instead,
    // which does not compare equal to it.
    EXPECT_EQ(heard.waitForInvalidation(), "");
    EXPECT_FALSE(connection->send({{"message", "register:"}, {"id", 1}}));

    Heard dropped;
    auto second = client.connect(socketPath(), {getuid(), ownExecutable()}, dropped.handlers());
    second.reset();  // dropping a connection closes it and tells nobody
    std::lock_guard guard(dropped.lock);
    EXPECT_FALSE(dropped.invalidated);
}

}  // namespace
}  // namespace norvane
