#include "platform/linux/browser/BrowserHost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "platform/linux/browser/CompanionSocket.h"
#include "platform/linux/browser/NativeMessaging.h"
#include "tests/browser/BrowserTestSupport.h"

extern char** environ;

namespace norvane {
namespace {

using namespace norvane::test;

std::string nativeFrame(const std::string& body) {
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out + body;
}

// The host's relay between pipes standing in for the browser and a socket
// standing in for the application.
class BrowserHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(toHost, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromHost, O_CLOEXEC), 0);
        ends.fromBrowser = toHost[0];
        ends.toBrowser = fromHost[1];
        ends.application = folder.path / "browser.sock";
        ends.hello = Json{{"type", "hello"}, {"browser", "org.chromium.Chromium"}, {"pid", 1}};
        ends.retryMilliseconds = 20;
        ends.complain = [this](const std::string& why) { complaints.push_back(why); };
    }
    void TearDown() override {
        for (int* fd : {&toHost[0], &toHost[1], &fromHost[0], &fromHost[1], &app, &server}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    void start() { status = std::async(std::launch::async, [this] { return runBrowserHost(ends); }); }
    void listen() {
        std::string error;
        server = listenAt(ends.application, error);
        ASSERT_GE(server, 0) << error;
    }
    void acceptApp() {
        pollfd one{server, POLLIN, 0};
        ASSERT_EQ(::poll(&one, 1, 5000), 1);
        app = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(app, 0);
    }
    void fromBrowser(const std::string& bytes) { ASSERT_TRUE(writeAll(toHost[1], bytes)); }
    int finish() {
        if (status.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ::close(toHost[1]);  // ends the host whatever it waits for
            toHost[1] = -1;
            ADD_FAILURE() << "the host did not end by itself";
        }
        return status.get();
    }

    TempFolder folder;
    int toHost[2]{-1, -1};
    int fromHost[2]{-1, -1};
    int server = -1;
    int app = -1;
    BrowserHostEnds ends;
    std::vector<std::string> complaints;
    std::future<int> status;
};

TEST_F(BrowserHostTest, RelaysBothWaysAfterItsHello) {
    listen();
    start();
    acceptApp();
    const auto hello = readIpcMessage(app);
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, ends.hello);

    // A report cut anywhere, even inside its length, arrives whole.
    const auto report = nativeFrame(R"({"type":"tab","url":"https://example.com/","tab":4})");
    fromBrowser(report.substr(0, 2));
    fromBrowser(report.substr(2, 9));
    fromBrowser(report.substr(11));
    const auto relayed = readIpcMessage(app);
    ASSERT_TRUE(relayed);
    EXPECT_EQ((*relayed)["url"], "https://example.com/");

    ASSERT_TRUE(writeAll(app, encodeIpcFrame(Json{{"type", "navigate"}, {"url", "https://b.com/"}, {"tab", 4}})));
    const auto navigation = readNativeMessage(fromHost[0]);
    ASSERT_TRUE(navigation);
    EXPECT_EQ((*navigation)["url"], "https://b.com/");

    ::close(toHost[1]);  // the browser closes the port
    toHost[1] = -1;
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(closedByPeer(app));
}

TEST_F(BrowserHostTest, WaitsForTheApplicationAndPassesOnTheLatestReport) {
    start();
    // Both in one piece, taken by the host in one read before the
    // application listens: it reads and handles its input on one thread.
    fromBrowser(nativeFrame(R"({"type":"tab","url":"https://old.com/"})") +
                nativeFrame(R"({"type":"tab","url":"https://new.com/"})"));
    for (int waiting = 1; waiting > 0;) ASSERT_EQ(::ioctl(toHost[0], FIONREAD, &waiting), 0);
    listen();
    acceptApp();
    ASSERT_EQ(readIpcMessage(app), ends.hello);
    const auto report = readIpcMessage(app);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["url"], "https://new.com/");

    ::close(app);  // the application quits, and comes back
    app = -1;
    acceptApp();
    EXPECT_EQ(readIpcMessage(app), ends.hello);
    EXPECT_EQ((*readIpcMessage(app))["url"], "https://new.com/");
    ::close(toHost[1]);
    toHost[1] = -1;
    EXPECT_EQ(finish(), 0);
}

TEST_F(BrowserHostTest, ABadMessageFromEitherSideEndsTheHost) {
    const struct {
        const char* name;
        std::string fromBrowser;
        std::string fromApplication;
    } cases[] = {
        {"oversized length", std::string("\xff\xff\xff\x7f", 4), ""},
        {"just over the limit", nativeFrame("").replace(0, 4, std::string("\x01\x00\x10\x00", 4)), ""},
        {"bad JSON", nativeFrame("{\"type\":"), ""},
        {"not an object", nativeFrame("[1,2]"), ""},
        {"broken frame from the application", "", std::string("\x7f\xff\xff\xff", 4)},
        {"bad JSON from the application", "", std::string("\0\0\0\x03", 4) + "{{{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        listen();
        start();
        acceptApp();
        ASSERT_TRUE(readIpcMessage(app));
        if (!c.fromBrowser.empty()) fromBrowser(c.fromBrowser);
        if (!c.fromApplication.empty()) {
            ASSERT_TRUE(writeAll(app, c.fromApplication));
        }
        EXPECT_EQ(finish(), 2);
        EXPECT_FALSE(complaints.empty());
        complaints.clear();
    }
}

// The real program, started by something that is not a browser (this test).
TEST(BrowserHostProgramTest, RefusesToServeAProgramThatIsNotABrowser) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    char* argv[] = {const_cast<char*>(NORVANE_BROWSER_HOST), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, NORVANE_BROWSER_HOST, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    const auto said = readExactly(output[0], 4096);
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(said.find("not a browser Norvane serves"), std::string::npos) << said;
}

}  // namespace
}  // namespace norvane
