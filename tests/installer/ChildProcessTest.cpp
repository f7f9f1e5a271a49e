// A child's end is known or it is a failure: an ignored SIGCHLD (which a
// caller can hand on) makes the kernel reap children itself, and a status
// that was never read must not read as success.
#include "platform/linux/webfilter/installer/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/linux/webfilter/installer/InheritedState.h"

namespace norvane::installer {
namespace {

class ChildProcessTest : public ::testing::Test {
protected:
    void TearDown() override { resetSignals(); }
};

TEST_F(ChildProcessTest, ExitStatusesAreReported) {
    resetSignals();
    EXPECT_EQ(runProgram({"/bin/true"}), 0);
    EXPECT_EQ(runProgram({"/bin/false"}), 1);
    EXPECT_EQ(runProgram({"/nonexistent/program"}), 127);
}

TEST_F(ChildProcessTest, AnIgnoredSigchldNeverMakesAChildLookSuccessful) {
    signal(SIGCHLD, SIG_IGN);
    EXPECT_NE(runProgram({"/bin/false"}), 0);
    EXPECT_NE(runProgram({"/bin/true"}), 0) << "an end that was never seen counted as success";
    // What the installer does first: the caller's dispositions are gone.
    resetSignals();
    EXPECT_EQ(runProgram({"/bin/true"}), 0);
    EXPECT_EQ(runProgram({"/bin/false"}), 1);
}

TEST_F(ChildProcessTest, AChildStartsWithDefaultSignalsWhateverTheParentIgnoresOrBlocks) {
    signal(SIGTERM, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    // The shell reads its own dispositions: SigIgn and SigBlk of /proc/self/status are empty.
    EXPECT_EQ(runProgram({"/bin/sh", "-c",
                          "grep -q '^SigIgn:[[:space:]]*0*$' /proc/self/status && "
                          "grep -q '^SigBlk:[[:space:]]*0*$' /proc/self/status"}),
              0);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
}

}  // namespace
}  // namespace norvane::installer
