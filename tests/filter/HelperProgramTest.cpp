#include "platform/linux/filter/HelperProgram.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace norvane {
namespace {

char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};

bool run(const std::vector<std::string>& arguments, std::string& error) {
    return runHelperProgram(arguments.front(), arguments, environment, -1, true, error);
}

// A shell that sends itself SIGTERM and would then exit with 0: it succeeds
// only if the signal is ignored or blocked in it.
const std::vector<std::string> terminatesItself = {"/bin/sh", "-c", "kill -TERM $$; exit 0"};

// Sets a signal's disposition for the test's span, then puts it back.
class Disposition {
public:
    Disposition(int signal, void (*handler)(int)) : signal(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &saved);
    }
    ~Disposition() { sigaction(signal, &saved, nullptr); }

private:
    int signal;
    struct sigaction saved {};
};

TEST(HelperProgram, ExitStatusDecides) {
    std::string error;
    EXPECT_TRUE(run({"/bin/true"}, error));
    EXPECT_FALSE(run({"/bin/false"}, error));
    EXPECT_NE(error.find("exited with 1"), std::string::npos) << error;
    EXPECT_FALSE(run({"/nonexistent/program"}, error));
    EXPECT_NE(error.find("cannot run"), std::string::npos) << error;
}

TEST(HelperProgram, AnIgnoredSigchldIsAFailureNotASuccess) {
    // The kernel reaps the child unseen: its status cannot be read, so nothing
    // may be taken for success (a failing program least of all).
    const Disposition ignored(SIGCHLD, SIG_IGN);
    std::string error;
    EXPECT_FALSE(run({"/bin/false"}, error));
    EXPECT_FALSE(run({"/bin/true"}, error));
    EXPECT_NE(error.find("cannot wait"), std::string::npos) << error;
}

TEST(HelperProgram, TheHelperStartsWithDefaultSignalsWhateverTheFilterInherited) {
    std::string error;
    EXPECT_FALSE(run(terminatesItself, error)) << "the shell survived its own SIGTERM";
    {
        const Disposition ignored(SIGTERM, SIG_IGN);
        EXPECT_FALSE(run(terminatesItself, error)) << "an ignored SIGTERM reached the helper";
        EXPECT_NE(error.find("killed by signal 15"), std::string::npos) << error;
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &term, &saved);
    const bool blockedSurvived = run(terminatesItself, error);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    EXPECT_FALSE(blockedSurvived) << "a blocked SIGTERM reached the helper";
}

}  // namespace
}  // namespace norvane
