/*
 * Runs UnixIpcService over real Unix sockets in a temporary folder, partly behind FilterIPCServer
 * and partly with a bare connection handler. Peers are admitted by their executable, so the test
 * binary plays the application when the manifest names it and a stranger when the manifest names
 * another path. The listener works on its own thread; the tests therefore learn what it did from a
 * reply, a closed connection or an atomic they poll. Later tests push the limits: a reused pid,
 * too many peers, no free descriptors, an occupied path.
 */
#include "platform/linux/filter/UnixIpcService.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <filesystem>
#include <thread>

#include "extension/FilterIPCServer.h"
#include "extension/IpcProtocol.h"
#include "platform/linux/system/SystemClock.h"
#include "tests/filter/IpcTestClient.h"
#include "tests/filter/namespace/NamespaceHarness.h"

namespace norvane {
namespace {

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

// Given as the permitted executable, this admits the test process and also its forked children, as
// long as they don't exec another program.
std::string ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

Json registerProbe() { return ipc::registerCall(1); }

const UserId user = getuid();  // the test's own flows and its own peers

class UnixIpcServiceTest : public ::testing::Test {
protected:
    UnixIpcServiceTest() {
        char folder[] = "/tmp/norvane-ipc-XXXXXX";
        // mkdtemp fills in the X's with a unique name, so tests running side by side don't compete
        // for one socket path.
        directory = mkdtemp(folder);
        socketPath = directory + "/filter.sock";
    }
    // Servers and listeners are locals of the test body, gone before the fixture is, so nothing
    // listens in the folder when it is removed.
    ~UnixIpcServiceTest() override { std::filesystem::remove_all(directory); }

    ExtensionManifest manifest(const std::string& executable) {
        ExtensionManifest m;
        // The service name is the socket's path here; the clients connect to the same string.
        m.machServiceName = socketPath;
        m.applicationExecutable = executable;
        return m;
    }

    NullSink log;
    SystemClock clock;
    // Built from log, which must therefore stay declared before it.
    UnixIpcService service{log};
    std::string directory;
    std::string socketPath;
};

TEST_F(UnixIpcServiceTest, TheApplicationRegistersAndHearsOfBlockedHosts) {
    FilterIPCServer server(service, clock, log);
    server.startListening(manifest(ownExecutable()));
    struct stat info {};
    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    // Connecting to a Unix socket needs write permission on its file, so the mode lets everyone in
    // and the executable check decides who is heard.
    EXPECT_EQ(info.st_mode & 0777, 0666u) << "any local user's application can connect";

    test::IpcTestClient app(socketPath);
    ASSERT_TRUE(app.connected());
    ASSERT_TRUE(app.send(ipc::registerCall(4)));
    EXPECT_EQ(app.receive(), Json({{"reply", 4}, {"value", true}}));

    // Reports come from the verdict thread, not the listener's.
    std::thread verdicts([&] {
        // The repeat of example.test falls within the window the first report opened and is
        // dropped; news.test is counted apart, so two messages arrive.
        server.reportBlocked(user, "example.test");
        server.reportBlocked(user, "example.test");
        server.reportBlocked(user, "news.test");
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
    // The kernel completes connect() from the backlog before the service has looked at the peer,
    // so this holds for a stranger too; the refusal shows only as a close.
    ASSERT_TRUE(intruder.connected());
    // The result is ignored: if the service has closed the connection by now, the send fails.
    intruder.send(ipc::registerCall(1));
    EXPECT_FALSE(intruder.receive());
    EXPECT_TRUE(intruder.closedByPeer());
    // Nobody is registered, so the report has no one to go to and must do no harm.
    server.reportBlocked(user, "example.test");
}

TEST_F(UnixIpcServiceTest, ABrokenStreamIsClosedAndEveryConnectionEndsOnce) {
    // Declared before the listener, so that an ASSERT returning early destroys the listener before
    // the counter its callbacks write to.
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
    // A complete frame, big-endian length 3 and three bytes, whose body is not JSON. The explicit
    // size 7 is needed because the leading zero bytes would otherwise end the string.
    ASSERT_TRUE(garbled.sendBytes(std::string("\x00\x00\x00\x03{{{", 7)));
    EXPECT_FALSE(garbled.receive());
    EXPECT_TRUE(garbled.closedByPeer());
    ASSERT_TRUE(fine.send(registerProbe()));
    listener.reset();
    // Read without waiting: reset() must have run the last onInvalidated by the time it returns.
    EXPECT_EQ(invalidated, 2) << "the garbled one when it broke, the other when the listener went";
    EXPECT_FALSE(fine.receive());
    EXPECT_TRUE(fine.closedByPeer());
}

TEST_F(UnixIpcServiceTest, AnUpgradedApplicationIsStillTheApplication) {
    // A copy of python3 plays the application; it removes its own executable
    // first, as a package upgrade replaces the file under a running program.
    const std::string app = directory + "/norvane";
    std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/python3"), app);
    FilterIPCServer server(service, clock, log);
    server.startListening(manifest(app));
    // The unlink comes before the connect, so Linux already reports the peer's executable path
    // with " (deleted)" appended when the service looks at it. The frame is packed by hand, as a
    // 4-byte big-endian length and the JSON.
    const std::string client = R"(
import os, socket, struct, sys
os.unlink(sys.argv[2])
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.settimeout(5)
body = b'{"id":1,"message":"register:"}'
s.sendall(struct.pack('>I', len(body)) + body)
try:
    print('answered' if len(s.recv(100)) > 0 else 'closed')
except Exception:
    print('closed')
)";
    EXPECT_EQ(test::run({app, "-c", client, socketPath, app}).output, "answered\n");
}

TEST_F(UnixIpcServiceTest, APidReusedBetweenConnectAndAcceptIsNotThePeer) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to choose the next pid";
    // The listener's thread is held in the first connection's handler, so the
    // next peer waits in the backlog until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> handed{0};
    std::atomic<bool> heard{false};
    std::string error;
    auto listener = service.listen(
        socketPath, {ownExecutable()},
        [&](std::shared_ptr<IpcConnection> connection) {
            connection->onMessage = [&](const Json&) { heard = true; };
            // The old value is compared, so only the first connection blocks here; later ones pass
            // straight through.
            if (handed++ == 0) released.wait();
        },
        error);
    ASSERT_TRUE(listener) << error;
    test::IpcTestClient holder(socketPath);
    ASSERT_TRUE(holder.connected());
    for (int i = 0; i < 200 && handed == 0; ++i) poll(nullptr, 0, 5);  // until the listener is held
    ASSERT_EQ(handed, 1);

    // Another program connects and is gone; the application's executable then
    // gets its pid.
    const pid_t intruder = test::start({"python3", "-c",
                                        "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])",
                                        socketPath},
                                       {}, "/dev/null");
    ASSERT_GT(intruder, 0);
    // Reaping matters: until then the dead process keeps its pid and no fork can be given it.
    waitpid(intruder, nullptr, 0);
    pid_t heir = -1;
    for (int attempt = 0; attempt < 50 && heir != intruder; ++attempt) {
        if (heir > 0) {
            kill(heir, SIGKILL);
            waitpid(heir, nullptr, 0);
        }
        // The kernel hands out the number after this one if it is free: for intruder 4321, writing
        // 4320 makes the fork take 4321. Another process may fork in between, hence the retries.
        // The temporary stream is flushed at the end of the statement, before the fork.
        std::ofstream("/proc/sys/kernel/ns_last_pid") << intruder - 1;
        heir = fork();
        if (heir == 0) {
            for (;;) pause();  // this test's own executable: the application's
        }
    }
    const bool reused = heir == intruder;
    // From here the listener moves on to the backlog, where the intruder's connection waits while
    // its pid already belongs to the heir.
    release.set_value();
    // A later peer heard means the listener has dealt with the intruder before it.
    test::IpcTestClient later(socketPath);
    later.send(registerProbe());
    for (int i = 0; i < 1000 && !heard; ++i) poll(nullptr, 0, 5);
    EXPECT_TRUE(heard);
    listener.reset();
    // The heir has to live until the listener is done, or the intruder's pid would name no process
    // and the check would prove nothing.
    kill(heir, SIGKILL);
    waitpid(heir, nullptr, 0);
    // Comes after the clean-up because GTEST_SKIP leaves the test at once.
    if (!reused) GTEST_SKIP() << "the pid was taken by another process first";
    // The two are holder and later.
    EXPECT_EQ(handed, 2) << "the intruder, whose pid the application's executable took, was served";
}

TEST_F(UnixIpcServiceTest, ConnectionsAreBoundedPerUserAndSilentPeersClosed) {
    // app and silent take the user's two places, so third is refused although the total of 64 is
    // far off.
    UnixIpcService limited(log, {.connections = 64, .connectionsPerUser = 2,
                                 .firstMessageWithin = std::chrono::milliseconds(200)});
    FilterIPCServer server(limited, clock, log);
    server.startListening(manifest(ownExecutable()));
    test::IpcTestClient app(socketPath);
    ASSERT_TRUE(app.send(ipc::registerCall(1)));
    // Once the reply is here, app has sent its first message and holds its place before the others
    // connect.
    ASSERT_TRUE(app.receive());
    test::IpcTestClient silent(socketPath);
    test::IpcTestClient third(socketPath);
    third.send(ipc::registerCall(3));
    EXPECT_FALSE(third.receive());
    EXPECT_TRUE(third.closedByPeer()) << "a third connection of the same user";
    // receive() waits up to 5 s by default, well beyond the 200 ms allowed for a first message.
    EXPECT_FALSE(silent.receive());
    EXPECT_TRUE(silent.closedByPeer()) << "never sent a message";
    // The registered application outlives the silent peer's deadline.
    server.reportBlocked(user, "example.test");
    EXPECT_EQ(app.receive(), ipc::blockedCall("example.test"));
}

TEST_F(UnixIpcServiceTest, ABurstOfConnectsWithinTheLimitsIsNeverTurnedAwayByTheBacklog) {
    // Another user connecting in a loop made the application's own connects
    // fail with EAGAIN: the backlog held 16 and one peer was taken per turn.
    const UnixIpcService::Limits limits{.connections = 48, .connectionsPerUser = 48,
                                        .firstMessageWithin = std::chrono::seconds(10)};
    UnixIpcService roomy(log, limits);
    FilterIPCServer server(roomy, clock, log);
    server.startListening(manifest(ownExecutable()));
    std::vector<int> sockets;
    int turnedAway = 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Opens 47 connections, leaving the 48th place for app.
    for (std::size_t i = 0; i + 1 < limits.connections; ++i) {
        // Non-blocking, so a full backlog shows as EAGAIN; a blocking connect() would wait for
        // room and hide it.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN)
            ++turnedAway;
        // Kept open until app has its answer, so that they go on counting towards the limit.
        sockets.push_back(fd);
    }
    EXPECT_EQ(turnedAway, 0);
    test::IpcTestClient app(socketPath);
    ASSERT_TRUE(app.connected());
    ASSERT_TRUE(app.send(ipc::registerCall(7)));
    EXPECT_EQ(app.receive(), Json({{"reply", 7}, {"value", true}})) << "the last of the burst is served";
    for (const int fd : sockets) close(fd);
}

TEST_F(UnixIpcServiceTest, OutOfDescriptorsThePendingPeerIsRefusedNotSpunOn) {
    FilterIPCServer server(service, clock, log);
    server.startListening(manifest(ownExecutable()));
    test::IpcTestClient refused;  // its socket made while descriptors are still free
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor number becomes the limit: no new descriptor fits.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit tight = saved;
    // The limit is one above the highest number allowed: if probe was 9, only 0 to 8 remain, and
    // those are in use.
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // connect() needs no new descriptor, but accepting the peer does. The outcome is kept in
    // variables and checked after the limit is restored, since an ASSERT returning here would
    // leave later tests without descriptors.
    const bool connected = refused.connectTo(socketPath);
    const bool closed = connected && !refused.receive() && refused.closedByPeer();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(closed) << "the peer was left pending";
    test::IpcTestClient later(socketPath);
    ASSERT_TRUE(later.send(ipc::registerCall(2)));
    EXPECT_EQ(later.receive(), Json({{"reply", 2}, {"value", true}})) << "the listener still serves";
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
        // Closing a bound socket leaves its file in place, so the path now names a socket nobody
        // listens on.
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
