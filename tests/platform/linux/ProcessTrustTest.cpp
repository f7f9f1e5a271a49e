// Which facts of a running process it could not have chosen itself: real
// child processes, run from folders of the kinds an administrator and a user
// make, and (as root) in a mount namespace of their own with a planted
// /.flatpak-info.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/desktop/ApplicationIdentity.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/norvane-trust-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// A child running `program` (a sleep) until the object goes.
struct Child {
    explicit Child(const fs::path& program) {
        int execed[2];
        EXPECT_EQ(pipe2(execed, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.filename().c_str(), "30", nullptr);
            _exit(127);
        }
        close(execed[1]);
        char byte;
        // End of file: the write end closed on exec.
        EXPECT_EQ(read(execed[0], &byte, 1), 0);
        close(execed[0]);
    }
    // A child of this test program that has run `enter` (its own root, its
    // own namespaces: a sandbox) and waits.
    explicit Child(const std::function<bool()>& enter) {
        int ready[2];
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            if (!enter()) _exit(1);
            [[maybe_unused]] const auto n = write(ready[1], "x", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        entered = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~Child() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    bool entered = false;
};

fs::path sleepProgram() { return fs::canonical("/bin/sleep"); }

TEST(ProcessTrustTest, AnInstalledProgramIsVouchedForAndItsIdentityFollows) {
    Child child(sleepProgram());
    const auto facts = processFacts(child.pid);
    EXPECT_EQ(facts.executable, "sleep");
    EXPECT_TRUE(facts.executableVouched);
    EXPECT_EQ(vouchedIdentifier(facts), "sleep");
}

TEST(ProcessTrustTest, CopiesAndLinksInFoldersOthersCanWriteAreNot) {
    const bool root = geteuid() == 0;
    const struct {
        const char* what;
        mode_t folderMode;
        bool ownedByNobody;  // the program file belongs to another user (needs root)
        bool hardLink;       // the installed program linked rather than copied
        bool vouched;
    } cases[] = {
        {"a copy in a folder anyone can write", 01777, false, false, false},
        {"a copy in a folder its group can write", 0775, false, false, false},
        {"a copy owned by another user", 0755, true, false, false},
        {"a copy only root can change", 0755, false, false, root},
        {"the installed file linked into a folder anyone can write", 01777, false, true, false},
    };
    for (const auto& c : cases) {
        if (c.ownedByNobody && !root) continue;
        TempFolder folder;
        const fs::path program = folder.path / "nautilus";
        std::error_code linked;
        if (c.hardLink) fs::create_hard_link(sleepProgram(), program, linked);
        if (!c.hardLink || linked) fs::copy_file(sleepProgram(), program);
        if (c.ownedByNobody) {
            ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(folder.path.c_str(), c.folderMode), 0);
        Child child(program);
        const auto facts = processFacts(child.pid);
        EXPECT_EQ(facts.executable, "nautilus") << c.what;
        EXPECT_EQ(facts.executableVouched, c.vouched) << c.what;
        if (!c.vouched) {
            EXPECT_EQ(vouchedIdentifier(facts), std::nullopt) << c.what;
        }
    }
}

class SandboxTrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give a process a root of its own";
    }
    // A process with the folder as its root, in a mount namespace of its own
    // or in ours.
    std::unique_ptr<Child> sandboxed(bool ownNamespace) {
        const auto folder = root.path;
        auto child = std::make_unique<Child>([folder, ownNamespace] {
            if (ownNamespace && unshare(CLONE_NEWNS) != 0) return false;
            return chroot(folder.c_str()) == 0 && chdir("/") == 0;
        });
        EXPECT_TRUE(child->entered);
        return child;
    }
    void plant(const std::string& text, uid_t owner) {
        std::ofstream(root.path / ".flatpak-info") << text;
        ASSERT_EQ(chown((root.path / ".flatpak-info").c_str(), owner, owner), 0);
    }
    TempFolder root;
};

TEST_F(SandboxTrustTest, OnlyASandboxsOwnInfoNamesItAndOnlyRootsIsVouchedFor) {
    const struct {
        const char* what;
        bool ownNamespace;
        uid_t owner;
        std::optional<std::string> id;
        bool vouched;
    } cases[] = {
        {"root's file in a sandbox", true, 0, "org.gnome.Nautilus", true},
        {"a user's file in a sandbox", true, 65534, "org.gnome.Nautilus", false},
        {"a changed root without a mount namespace of its own", false, 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        plant("[Application]\nname=org.gnome.Nautilus\n", c.owner);
        const auto child = sandboxed(c.ownNamespace);
        const auto facts = processFacts(child->pid);
        EXPECT_EQ(facts.flatpakId, c.id) << c.what;
        EXPECT_EQ(facts.flatpakIdVouched, c.vouched) << c.what;
        // In a mount namespace of its own, its executable's path means nothing here.
        if (c.ownNamespace) {
            EXPECT_FALSE(facts.executableVouched) << c.what;
        }
    }
}

TEST_F(SandboxTrustTest, ARootOwnedPseudoFileMountedInItsPlaceIsNotVouchedFor) {
    // A /proc file is root's, but another process chose its text: here the
    // arguments of a decoy, mounted over /.flatpak-info inside the sandbox.
    int execed[2];
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    const pid_t decoy = fork();
    ASSERT_GE(decoy, 0);
    if (decoy == 0) {
        execl("/bin/sleep", "\n[Application]\nname=org.gnome.Nautilus\n", "30", nullptr);
        _exit(127);
    }
    close(execed[1]);
    char byte;
    EXPECT_EQ(read(execed[0], &byte, 1), 0);  // end of file: the decoy has exec'd
    close(execed[0]);
    plant("", 0);  // where the decoy's file is mounted
    const auto target = root.path / ".flatpak-info";
    const auto folder = root.path;
    const std::string source = "/proc/" + std::to_string(decoy) + "/cmdline";
    {
        Child child([folder, target, source] {
            return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                   chroot(folder.c_str()) == 0 && chdir("/") == 0;
        });
        ASSERT_TRUE(child.entered);
        const auto facts = processFacts(child.pid);
        EXPECT_EQ(facts.flatpakId, "org.gnome.Nautilus") << "still read for its name";
        EXPECT_FALSE(facts.flatpakIdVouched);
    }
    kill(decoy, SIGKILL);
    waitpid(decoy, nullptr, 0);
}

}  // namespace
}  // namespace norvane
