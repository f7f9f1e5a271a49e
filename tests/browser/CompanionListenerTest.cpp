#include "platform/linux/browser/CompanionListener.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/linux/browser/CompanionSocket.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeWorkspace.h"

namespace norvane {
namespace {

using namespace norvane::test;

// Runs the default main context until `done` holds or five seconds pass.
bool spinUntil(const std::function<bool()>& done) {
    bool late = false;
    const guint timeout = g_timeout_add(5000, +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &late);
    while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timeout);
    return done();
}

class CompanionListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        listener = CompanionListener::start(tabs, socket, log, error);
        ASSERT_TRUE(listener) << error;
    }
    int connectClient() {
        std::string error;
        const int fd = connectTo(socket, error);
        EXPECT_GE(fd, 0) << error;
        return fd;
    }
    void say(int fd, const Json& message) { ASSERT_TRUE(writeAll(fd, encodeIpcFrame(message))); }

    TempFolder folder;
    std::filesystem::path socket = folder.path / "norvane" / "browser.sock";
    FakeClock clock;
    CaptureLog log;
    CompanionBrowserTabs tabs{clock, log};
    std::unique_ptr<CompanionListener> listener;
};

TEST_F(CompanionListenerTest, TheSocketLivesInAPrivateFolder) {
    struct stat info {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    listener.reset();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "removed when the application ends";

    // A folder left readable by others is made private again; a link in its
    // place is refused.
    ::chmod(socket.parent_path().c_str(), 0755);
    std::string error;
    EXPECT_TRUE(prepareCompanionFolder(socket.parent_path(), error)) << error;
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    const auto link = folder.path / "elsewhere";
    std::filesystem::create_directory_symlink(socket.parent_path(), link);
    EXPECT_FALSE(prepareCompanionFolder(link, error));
}

TEST_F(CompanionListenerTest, ASecondApplicationNeverTakesOrRemovesTheSocketOfTheFirst) {
    // A second application of the same user (no shared session bus to tell
    // it that it is the second) finds the socket answering: it leaves it be.
    CompanionBrowserTabs otherTabs{clock, log};
    std::string error;
    EXPECT_FALSE(CompanionListener::start(otherTabs, socket, log, error));
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;
    const int host = connectClient();
    say(host, Json{{"type", "hello"}, {"browser", "org.chromium.Chromium"}});
    EXPECT_TRUE(spinUntil([&] { return tabs.companions() == 1; })) << "the first still hears its hosts";
    ::close(host);

    // The first one's socket file gone and another's in its place (the next
    // application started while this one ended): ending leaves that one.
    ASSERT_EQ(::unlink(socket.c_str()), 0);
    const int next = listenAt(socket, error);
    ASSERT_GE(next, 0) << error;
    listener.reset();
    EXPECT_TRUE(std::filesystem::exists(socket)) << "the next application's socket stays";
    const int late = connectClient();
    if (late >= 0) ::close(late);

    // A socket nobody listens at any more (an application that crashed) is
    // replaced.
    ::close(next);
    listener = CompanionListener::start(tabs, socket, log, error);
    EXPECT_TRUE(listener) << error;
}

TEST_F(CompanionListenerTest, AHostOfAnotherUserIsClosedUnheard) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    // The folders and the socket opened to everyone, as a careless runtime folder would be:
    // the peer check alone must keep the other user out.
    ::chmod(folder.path.c_str(), 0755);
    ::chmod(socket.parent_path().c_str(), 0755);
    ::chmod(socket.c_str(), 0777);
    const std::string hello = encodeIpcFrame(Json{{"type", "hello"}, {"browser", "org.chromium.Chromium"}}) +
                              encodeIpcFrame(Json{{"type", "tab"}, {"url", "https://fake.tab/"}});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // The application may close before the hello is written: that is the refusal, not a death.
        ::signal(SIGPIPE, SIG_IGN);
        std::string error;
        const int fd = connectTo(socket, error);
        if (fd < 0) ::_exit(4);
        (void)writeAll(fd, hello);
        char byte = 0;
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 5);  // closed (or reset) without a word
    }
    const auto refused = [&] {
        const auto said = log.messages();
        return std::find(said.begin(), said.end(), std::string("refused a browser host of another user")) != said.end();
    };
    const bool heardOfIt = spinUntil(refused);
    if (!heardOfIt) ::kill(child, SIGKILL);  // it would wait for an answer for ever
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(heardOfIt);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's host was not closed: " << status;
    EXPECT_EQ(tabs.companions(), 0u);
    EXPECT_FALSE(tabs.frontTab(runningApp("org.chromium.Chromium")).text.has_value());
}

TEST_F(CompanionListenerTest, AHostIsHeardAndAnswered) {
    const int host = connectClient();
    say(host, Json{{"type", "hello"}, {"browser", "org.chromium.Chromium"}, {"pid", 4242}});
    say(host, Json{{"type", "tab"}, {"url", "https://example.com/"}, {"tab", 3}});
    auto chromium = runningApp("org.chromium.Chromium");
    chromium.processId = 4242;
    ASSERT_TRUE(spinUntil([&] { return tabs.frontTab(chromium).text.has_value(); }));
    const auto query = readIpcMessage(host);
    ASSERT_TRUE(query);
    EXPECT_EQ((*query)["type"], "query");
    (void)tabs.navigate(chromium, "https://norvane.invalid/blocked?site=example.com&by=group");
    std::optional<Json> navigation;
    while ((navigation = readIpcMessage(host)) && (*navigation)["type"] == "query") {}
    ASSERT_TRUE(navigation);
    EXPECT_EQ((*navigation)["url"], "https://norvane.invalid/blocked?site=example.com&by=group");
    EXPECT_EQ((*navigation)["tab"], 3);
    ::close(host);
    ASSERT_TRUE(spinUntil([&] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(tabs.companions(), 0u);
}

TEST_F(CompanionListenerTest, ABadMessageEndsOnlyItsOwnConnection) {
    const int good = connectClient();
    say(good, Json{{"type", "hello"}, {"browser", "org.mozilla.firefox"}});
    ASSERT_TRUE(spinUntil([&] { return tabs.companions() == 1; }));

    const std::string oversized("\xff\xff\xff\xff", 4);
    const std::string notJson = std::string("\0\0\0\x05", 4) + "{nope";
    const std::string outOfTurn = encodeIpcFrame(Json{{"type", "tab"}, {"url", "https://a.com/"}});
    const std::string notABrowser = encodeIpcFrame(Json{{"type", "hello"}, {"browser", "org.gnome.Nautilus"}});
    for (const auto& bytes : {oversized, notJson, outOfTurn, notABrowser}) {
        const int bad = connectClient();
        ASSERT_TRUE(spinUntil([&] { return listener->connectionCount() == 2; }));
        ASSERT_TRUE(writeAll(bad, bytes));
        EXPECT_TRUE(spinUntil([&] { return listener->connectionCount() == 1; }));
        EXPECT_TRUE(closedByPeer(bad));
        ::close(bad);
    }
    say(good, Json{{"type", "tab"}, {"url", "https://still.here/"}});
    ASSERT_TRUE(spinUntil([&] { return tabs.frontTab(runningApp("org.mozilla.firefox")).text.has_value(); }));
    EXPECT_EQ(tabs.frontTab(runningApp("org.mozilla.firefox")).text, "https://still.here/");
    ::close(good);
}

TEST_F(CompanionListenerTest, AHostThatDoesNotReadIsLetGo) {
    const int host = connectClient();
    say(host, Json{{"type", "hello"}, {"browser", "com.brave.Browser"}});
    say(host, Json{{"type", "tab"}, {"url", "https://a.com/"}});
    const auto brave = runningApp("com.brave.Browser");
    ASSERT_TRUE(spinUntil([&] { return tabs.frontTab(brave).text.has_value(); }));
    const std::string big(64 * 1024, 'x');
    // Never read by the host: the socket's buffer fills, then the queue.
    for (int i = 0; i < 200 && listener->connectionCount() == 1; ++i) {
        (void)tabs.navigate(brave, "https://a.com/" + big);
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(spinUntil([&] { return listener->connectionCount() == 0; }));
    ::close(host);
}

}  // namespace
}  // namespace norvane
