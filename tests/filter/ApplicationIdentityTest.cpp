#include "platform/linux/desktop/ApplicationIdentity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace norvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/norvane-identity-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// A child process that runs `program` (a copy of sleep), with `environment`;
// alive until the object goes.
struct Child {
    Child(const fs::path& program, std::vector<std::string> environment = {}) {
        int execed[2];
        EXPECT_EQ(pipe2(execed, O_CLOEXEC), 0);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const std::string name = program.filename();
            execle(program.c_str(), name.c_str(), "30", nullptr, envp.data());
            _exit(127);
        }
        close(execed[1]);
        char byte;
        // End of file: the write end closed on exec.
        EXPECT_EQ(read(execed[0], &byte, 1), 0);
        close(execed[0]);
    }
    ~Child() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
};

// A child whose root is `root` in a mount namespace of its own (the way a
// sandbox sees its own file system); needs root. It runs this test program,
// so its executable is known.
struct SandboxedChild {
    explicit SandboxedChild(const fs::path& root) {
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            if (unshare(CLONE_NEWNS) != 0 || chroot(root.c_str()) != 0) _exit(1);
            [[maybe_unused]] const auto n = write(ready[1], "x", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        entered = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~SandboxedChild() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    bool entered = false;
};

std::string ownExecutableName() { return fs::read_symlink("/proc/self/exe").filename().string(); }

TEST(ApplicationIdentifierTest, FirstUsableFactInOrderThroughTheAliases) {
    const std::string invalid = "org.\xc3\x28.bad";
    const struct {
        const char* label;
        ApplicationFacts facts;
        std::optional<std::string> want;
    } cases[] = {
        {"flatpak first", {.flatpakId = "org.mozilla.firefox", .snapName = "chromium", .executable = "x"}, "org.mozilla.firefox"},
        {"snap before desktop file", {.snapName = "chromium", .desktopFileId = "firefox"}, "org.chromium.Chromium"},
        {"desktop file before window", {.desktopFileId = "brave-browser", .windowClass = "Other"}, "com.brave.Browser"},
        {"window before executable", {.windowClass = "some-app", .executable = "chrome"}, "some-app"},
        {"executable last", {.executable = "vivaldi-bin"}, "com.vivaldi.Vivaldi"},
        {"invalid UTF-8 skipped", {.flatpakId = invalid, .executable = "msedge"}, "com.microsoft.edgemac"},
        {"empty skipped", {.flatpakId = "", .executable = "brave"}, "com.brave.Browser"},
        {"overlong skipped", {.flatpakId = std::string(256, 'a'), .executable = "chrome"}, "com.google.Chrome"},
        {"nothing usable", {.flatpakId = invalid}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(applicationIdentifier(c.facts), c.want) << c.label;
}

TEST(ApplicationIdentifierTest, Utf8Validity) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", true}, {"caf\xc3\xa9", true}, {"\xf0\x9f\x98\x80", true},
        {"\xc3", false}, {"\xc0\xaf", false} /* overlong */, {"\xed\xa0\x80", false} /* surrogate */,
        {"\xf4\x90\x80\x80", false} /* past U+10FFFF */, {"\xff", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(ProcessFactsTest, BrowserExecutablesAndTheirChildProcesses) {
    TempFolder folder;
    const struct {
        const char* executable;
        const char* want;
    } cases[] = {
        {"chrome", "com.google.Chrome"}, {"brave", "com.brave.Browser"}, {"msedge", "com.microsoft.edgemac"},
        {"vivaldi-bin", "com.vivaldi.Vivaldi"}, {"firefox-esr", "org.mozilla.firefox"},
    };
    for (const auto& c : cases) {
        const fs::path program = folder.path / c.executable;
        fs::copy_file("/bin/sleep", program);
        // Launched from a desktop file by another process: this one is a child
        // the browser started (its network service), known by its executable.
        Child child(program, {"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/unrelated.desktop",
                              "GIO_LAUNCHED_DESKTOP_FILE_PID=1"});
        EXPECT_EQ(applicationIdentifier(processFacts(child.pid)), c.want) << c.executable;
    }
    // The launched process itself is known by its desktop file.
    const fs::path launcher = folder.path / "launcher";
    fs::copy_file("/bin/sleep", launcher);
    pid_t self = 0;
    {
        // The pid is only known after the fork, so let the child name itself through a shell.
        const pid_t shell = fork();
        if (shell == 0) {
            const std::string script = "export GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/google-chrome.desktop "
                                       "GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec " + launcher.string() + " 30";
            execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
            _exit(127);
        }
        self = shell;
        // The executable changes at exec before the new environment can be read: wait for both.
        std::optional<std::string> identifier;
        for (int i = 0; i < 500 && identifier != "com.google.Chrome"; ++i) {
            usleep(10000);
            identifier = applicationIdentifier(processFacts(self));
        }
        EXPECT_EQ(identifier, "com.google.Chrome");
        kill(self, SIGKILL);
        waitpid(self, nullptr, 0);
    }
    EXPECT_FALSE(processFacts(self).executable) << "gone";
}

class SandboxFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give a process a root of its own";
    }
    TempFolder root;
};

TEST_F(SandboxFactsTest, ARegularFlatpakInfoNamesTheApplication) {
    std::ofstream(root.path / ".flatpak-info") << "[Application]\nname=org.chromium.Chromium\nruntime=x\n";
    SandboxedChild child(root.path);
    ASSERT_TRUE(child.entered);
    EXPECT_EQ(processFacts(child.pid).flatpakId, "org.chromium.Chromium");
}

TEST_F(SandboxFactsTest, APlantedLinkIsNotFollowedOutOfTheSandbox) {
    // Followed by the opener, an absolute link resolves in root's own file system.
    TempFolder outside;
    std::ofstream(outside.path / "info") << "[Application]\nname=org.mozilla.firefox\n";
    fs::create_symlink(outside.path / "info", root.path / ".flatpak-info");
    SandboxedChild child(root.path);
    ASSERT_TRUE(child.entered);
    const auto facts = processFacts(child.pid);
    EXPECT_EQ(facts.flatpakId, std::nullopt);
    EXPECT_EQ(applicationIdentifier(facts), ownExecutableName());
}

TEST_F(SandboxFactsTest, APlantedFifoDoesNotHoldUpTheReader) {
    const fs::path fifo = root.path / ".flatpak-info";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SandboxedChild child(root.path);
    ASSERT_TRUE(child.entered);
    auto facts = std::async(std::launch::async, [&] { return processFacts(child.pid); });
    const bool answered = facts.wait_for(10s) == std::future_status::ready;
    // A reader stuck in open() is released by a writer, so the test ends either way.
    if (!answered) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(answered) << "reading the sandbox's facts blocked on a FIFO";
    EXPECT_EQ(facts.get().flatpakId, std::nullopt);
}

}  // namespace
}  // namespace norvane
