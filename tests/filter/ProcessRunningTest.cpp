#include "platform/linux/system/ProcessRunning.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvane {
namespace {

// The check a user's application makes of the root filter: it must not need
// the right to signal the process (a user has none over root's processes).
TEST(ProcessRunningTest, FollowsTheProcessWithoutSignallingIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        [[maybe_unused]] auto n = read(ready[0], &byte, 1);
        _exit(0);
    }
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0);
    EXPECT_TRUE(processRunning(pidfd));

    ASSERT_EQ(write(ready[1], "x", 1), 1);
    pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
    ASSERT_EQ(poll(&ended, 1, 10000), 1);  // the child's end, not a timing guess
    EXPECT_FALSE(processRunning(pidfd));

    waitpid(child, nullptr, 0);
    close(pidfd);
    close(ready[0]);
    close(ready[1]);
}

// A user's application asks this of the root filter: it has no right to
// signal it, and must still see it running.
TEST(ProcessRunningTest, AProcessOfAnotherUserCountsAsRunning) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As root, become nobody so the parent is another user's process;
        // otherwise pid 1 is.
        const pid_t other = geteuid() == 0 ? parent : 1;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, other, 0));
        if (pidfd < 0) _exit(3);
        _exit(processRunning(pidfd) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no pidfd for another user's process here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace norvane
