/*
 * Installs the packaged filter by running its installer as a child process and reports the outcome
 * through tasks posted to the main loop. A request first settles whether a different installed
 * build may be replaced, then joins the current run or starts one. A thread for each run collects
 * the installer's stderr, waits for its exit and posts finished(), which answers the requests that
 * gathered. The thread never touches `running`, so that needs no lock.
 */
#include "platform/linux/webfilter/PolkitFilterActivation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

extern char** environ;

namespace norvane {
namespace {

// pkexec's own exit statuses.
constexpr int dismissed = 126;
constexpr int notAuthorised = 127;

// Line ends are stripped first, since otherwise a text ending in a newline would give an empty
// last line.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// 126 and 127 have their special meaning only through pkexec; from an installer run directly they
// are ordinary failures. A 127 that came with text on stderr reports the last line of that text
// instead.
std::string outcome(int status, const std::string& errors, bool throughPkexec) {
    if (WIFSIGNALED(status)) return "the installer was killed (signal " + std::to_string(WTERMSIG(status)) + ")";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (throughPkexec && code == dismissed) return "the authentication was dismissed";
    if (throughPkexec && code == notAuthorised && errors.empty()) return "not authorised";
    const std::string said = lastLine(errors);
    return said.empty() ? "the installer failed (status " + std::to_string(code) + ")" : said;
}

std::optional<std::string> findPkexec() {
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec"})
        if (access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

// The build of the filter installed now, from its manifest; nothing when
// none is installed.
std::optional<std::string> installedBuild(const FilterPackage& packaged) {
    // `packaged.executable` is the install path, so its parent is where an installed manifest
    // would be.
    const auto folder = std::filesystem::path(packaged.executable).parent_path();
    auto installed = ManifestPackagedFilter(folder).open();
    if (!installed || !std::filesystem::exists(packaged.executable)) return std::nullopt;
    // An installed filter without a build gives an empty text, which stays distinct from no filter
    // at all and still counts as a different build.
    return installed->build.value_or("");
}

}  // namespace

PolkitFilterActivation::PolkitFilterActivation(MainLoop& loop, const ManifestPackagedFilter& package,
                                               std::optional<std::string> pkexec)
    : loop(loop), package(package), pkexec(std::move(pkexec)) {}

// Destroying a thread that was not joined would end the program. The waiting threads do not take
// this lock, so joining while holding it cannot deadlock.
PolkitFilterActivation::~PolkitFilterActivation() {
    std::lock_guard guard(lock);
    for (auto& waiter : waiters) waiter.join();
}

void PolkitFilterActivation::submit(Answers answers) {
    auto shared = std::make_shared<Answers>(std::move(answers));
    // Failures are posted, so didFail does not run inside submit(). actionForReplacing, in
    // contrast, is called directly because its answer decides how to go on.
    const auto fail = [this, shared](std::string error) {
        loop.post([shared, error = std::move(error)] {
            if (shared->didFail) shared->didFail(error);
        });
    };
    const auto packaged = package.open();
    if (!packaged) return fail("the application carries no filter (" + package.location().string() + ")");
    // The question is asked only when the builds differ; the same build is installed again without
    // asking. It comes before joining a run, so a request can decline without affecting the
    // others.
    const auto installed = installedBuild(*packaged);
    if (installed && *installed != packaged->build.value_or("") && shared->actionForReplacing &&
        shared->actionForReplacing(*installed, packaged->build.value_or("")) == ReplacementAction::cancel)
        return fail("the installed filter was kept");

    if (running) {
        running->waiting.push_back(shared);
        if (running->throughPkexec)
            loop.post([shared] {
                if (shared->needsUserApproval) shared->needsUserApproval();
            });
        return;
    }

    const std::string installer = (package.location() / ManifestPackagedFilter::installerName).string();
    std::vector<std::string> argv;
    const bool throughPkexec = pkexec || geteuid() != 0;
    if (throughPkexec) {
        const auto elevating = pkexec ? pkexec : findPkexec();
        if (!elevating) return fail("pkexec is not installed: the filter cannot be installed");
        argv.push_back(*elevating);
    }
    argv.push_back(installer);

    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the reading thread would never see the end of the
    // stream.
    close(errors[1]);
    if (spawned != 0) {
        close(errors[0]);
        // posix_spawn returns its error number, so errno is not used here.
        return fail(installer + ": " + std::strerror(spawned));
    }
    if (throughPkexec)
        loop.post([shared] {
            if (shared->needsUserApproval) shared->needsUserApproval();
        });
    // Set only once the child has started, so a failed start leaves no run for later requests to
    // join.
    running = std::make_shared<Run>(Run{throughPkexec, {shared}});

    std::lock_guard guard(lock);
    waiters.emplace_back([this, run = running, pid, fd = errors[0], throughPkexec] {
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            // Past the limit the output is still read but dropped, since a full pipe would block
            // the installer.
            if (said.size() < 65536) said.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        int status = 0;
        // Repeats when a signal interrupts the wait; the status is needed for the outcome, and
        // collecting it also removes the zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::string error = succeeded ? std::string() : outcome(status, said, throughPkexec);
        loop.post([this, run, succeeded, error = std::move(error)] { finished(run, succeeded, error); });
    });
}

void PolkitFilterActivation::finished(const std::shared_ptr<Run>& run, bool succeeded, const std::string& error) {
    // Cleared before the answers run, so a submit() made from one of them starts a new run instead
    // of adding to the list being walked.
    if (running == run) running.reset();
    for (const auto& answers : run->waiting) {
        if (succeeded && answers->didFinish) answers->didFinish(0);
        if (!succeeded && answers->didFail) answers->didFail(error);
    }
}

}  // namespace norvane
