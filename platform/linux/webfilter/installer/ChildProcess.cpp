#include "platform/linux/webfilter/installer/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/webfilter/installer/InheritedState.h"

namespace norvane::installer {

int runProgram(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        resetSignals();
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace norvane::installer
