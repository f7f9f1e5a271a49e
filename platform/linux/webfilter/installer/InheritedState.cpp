#include "platform/linux/webfilter/installer/InheritedState.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/webfilter/installer/Failure.h"

namespace norvane::installer {

void resetInheritedSettings() {
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        rlimit system{};
        // pid 1's limits are the system's defaults.
        const auto which = static_cast<__rlimit_resource>(resource);
        if (prlimit(1, which, nullptr, &system) != 0 || prlimit(0, which, &system, nullptr) == 0) continue;
        // Raising a lowered hard limit needs CAP_SYS_RESOURCE, which root
        // lacks in some containers: then as close as the hard limit allows.
        rlimit current{};
        if (getrlimit(which, &current) != 0) continue;
        system.rlim_max = current.rlim_max;
        if (current.rlim_max != RLIM_INFINITY && (system.rlim_cur == RLIM_INFINITY || system.rlim_cur > current.rlim_max))
            system.rlim_cur = current.rlim_max;
        prlimit(0, which, &system, nullptr);
    }
    setpriority(PRIO_PROCESS, 0, 0);
    // I/O priority "none": the class and level that follow the CPU niceness,
    // as every process the system starts has them (ionice -c 3 would leave
    // the filter reading its rules only when the disk is otherwise idle).
    constexpr int ioprioWhoProcess = 1;
    syscall(SYS_ioprio_set, ioprioWhoProcess, 0, 0);
    sched_param normal{};
    sched_setscheduler(0, SCHED_OTHER, &normal);
    cpu_set_t everyCpu;
    if (sched_getaffinity(1, sizeof everyCpu, &everyCpu) == 0) sched_setaffinity(0, sizeof everyCpu, &everyCpu);
    if (const int adjust = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC); adjust >= 0) {
        [[maybe_unused]] const auto n = write(adjust, "0", 1);
        close(adjust);
    }
    umask(022);
}

void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        sigaction(signal, &standard, nullptr);  // fails only for numbers that are no signal
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ignoreWriteSignals() {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void leaveCallersSession() {
    if (setsid() >= 0) return;
    // This process leads its group: a new one cannot, and can start a session.
    const pid_t child = fork();
    if (child < 0) failSystem("fork");
    if (child == 0) {
        if (setsid() < 0) failSystem("setsid");
        return;
    }
    // The waiting parent stays in the caller's group, so the terminal's
    // signals reach it alone: it lets them pass and reports the run's end.
    for (const int s : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP}) signal(s, SIG_IGN);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != child) _exit(1);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int setCallerStreamsAside() {
    const int callerErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
        if (null > STDERR_FILENO) close(null);
    }
    return callerErrors;
}

void tellCaller(int callerErrors, const std::string& text) {
    if (callerErrors < 0) return;
    if (callerErrors > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(callerErrors - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(callerErrors + 1), ~0u, 0u);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(callerErrors, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace norvane::installer
