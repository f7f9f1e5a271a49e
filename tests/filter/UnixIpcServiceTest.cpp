#include "platform/linux/filter/UnixIpcService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <thread>

#include "extension/FilterIPCServer.h"
#include "extension/IpcProtocol.h"
#include "platform/linux/SystemClock.h"
#include "tests/filter/IpcTestClient.h"

namespace norvane {
namespace {

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

std::string ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

Json registerProbe() { return ipc::registerCall(1); }

class UnixIpcServiceTest : public ::testing::Test {
protected:
    UnixIpcServiceTest() {
        char folder[] = "/tmp/norvane-ipc-XXXXXX";
        directory = mkdtemp(folder);
        socketPath = directory + "/filter.sock";
    }
    ~UnixIpcServiceTest() override { std::filesystem::remove_all(directory); }

    ExtensionManifest manifest(const std::string& executable) {
        ExtensionManifest m;
        m.machServiceName = socketPath;
        m.applicationExecutable = executable;
        return m;
    }

    NullSink log;
    SystemClock clock;
    UnixIpcService service{log};
    std::string directory;
    std::string socketPath;
};

TEST_F(UnixIpcServiceTest, TheApplicationRegistersAndHearsOfBlockedHosts) {
    FilterIPCServer server(service, clock, log);
    server.startListening(manifest(ownExecutable()));
    struct stat info {};
    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u) << "any local user's application can connect";

    test::IpcTestClient app(socketPath);
    ASSERT_TRUE(app.connected());
    ASSERT_TRUE(app.send(ipc::registerCall(4)));
    EXPECT_EQ(app.receive(), Json({{"reply", 4}, {"value", true}}));

    // Reports come from the verdict thread, not the listener's.
    std::thread verdicts([&] {
        server.reportBlocked("example.test");
        server.reportBlocked("example.test");
        server.reportBlocked("news.test");
    });
    verdicts.join();
    EXPECT_EQ(app.receive(), ipc::blockedCall("example.test"));
    EXPECT_EQ(app.receive(), ipc::blockedCall("news.test"));
    EXPECT_FALSE(app.receive(std::chrono::milliseconds(50))) << "one report per host per window";
}

TEST_F(UnixIpcServiceTest, OtherExecutablesAreClosedUnheard) {
    FilterIPCServer server(service, clock, log);
    server.startListening(manifest("/usr/bin/norvane"));
    test::IpcTestClient intruder(socketPath);
    ASSERT_TRUE(intruder.connected());
    intruder.send(ipc::registerCall(1));
    EXPECT_FALSE(intruder.receive());
    EXPECT_TRUE(intruder.closedByPeer());
    server.reportBlocked("example.test");
}

TEST_F(UnixIpcServiceTest, ABrokenStreamIsClosedAndEveryConnectionEndsOnce) {
    std::atomic<int> invalidated = 0;
    std::string error;
    auto listener = service.listen(
        socketPath, {ownExecutable()},
        [&](std::shared_ptr<IpcConnection> connection) {
            connection->onInvalidated = [&] { ++invalidated; };
        },
        error);
    ASSERT_TRUE(listener) << error;
    test::IpcTestClient garbled(socketPath);
    test::IpcTestClient fine(socketPath);
    ASSERT_TRUE(garbled.sendBytes(std::string("\x00\x00\x00\x03{{{", 7)));
    EXPECT_FALSE(garbled.receive());
    EXPECT_TRUE(garbled.closedByPeer());
    ASSERT_TRUE(fine.send(registerProbe()));
    listener.reset();
    EXPECT_EQ(invalidated, 2) << "the garbled one when it broke, the other when the listener went";
    EXPECT_FALSE(fine.receive());
    EXPECT_TRUE(fine.closedByPeer());
}

TEST_F(UnixIpcServiceTest, ListeningNeedsAFreePathOrAStaleSocket) {
    std::string error;
    const auto ignore = [](std::shared_ptr<IpcConnection>) {};
    {  // a socket file left behind by a process that died
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    EXPECT_TRUE(service.listen(socketPath, {"/usr/bin/norvane"}, ignore, error)) << error;
    const std::string regular = directory + "/file";
    { std::ofstream(regular) << "x"; }
    EXPECT_FALSE(service.listen(regular, {"/usr/bin/norvane"}, ignore, error));
    EXPECT_NE(error.find("not a socket"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(regular)) << "never removed";
}

}  // namespace
}  // namespace norvane
