// norvane-webfilter-install: installs or replaces the web filter and starts
// it. The application runs it as root through pkexec (polkit action
// com.wrenfield.app.webfilter); it then takes no arguments and trusts nothing
// from its caller but the user id pkexec sets (PKEXEC_UID). Everything it
// installs comes from its own folder, which must be root's, as must every
// folder above it:
//   norvane-webfilter, norvane-webfilter.json   the packaged filter
//   norvane-webfilter.service                   its systemd unit
// It copies the filter into the manifest's "installFolder", makes the
// manifest's "configurationFolder" (root's, 0755) and the user's folder in
// it (<uid>/, the user's, 0700), then enables and restarts the unit. Without
// systemd (containers, tests) it stops the filter it started before and
// starts the new one itself, waiting until it says it is ready.
// Each file and folder it places is noted, with the file's identity, in
// <installFolder>/installed.json as it goes.
//
// `norvane-webfilter-install --remove`, for the package's removal script
// only (root, never through pkexec), undoes that: stops and disables the
// unit it installed, and deletes what the note names, as long as it is still
// what was placed (a file someone changed or put there since stays, and so
// does a folder that is not empty). The users' rules stay (the package's
// purge takes them).
// Exit status 0: the filter runs (or is removed); 1: it does not, the reason
// on stderr.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* program = "norvane-webfilter";
constexpr const char* unitName = "norvane-webfilter.service";
constexpr const char* unitFolder = "/etc/systemd/system";
constexpr const char* defaultInstallFolder = "/usr/local/libexec/norvane-webfilter";

constexpr const char* recordName = "installed.json";

struct Failure {
    std::string reason;
};

[[noreturn]] void fail(const std::string& reason) { throw Failure{reason}; }
[[noreturn]] void failSystem(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// The user who asked: pkexec's PKEXEC_UID, else root itself when root ran
// this directly.
uid_t invokingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text) {
        if (getuid() != 0) fail("not run through pkexec");
        return 0;
    }
    const std::string digits(text);
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        fail("PKEXEC_UID is not a user id");
    const unsigned long value = std::stoul(digits);
    if (value >= static_cast<unsigned long>(static_cast<uid_t>(-1))) fail("PKEXEC_UID is not a user id");
    return static_cast<uid_t>(value);
}

bool writableByOthers(const struct stat& s) { return (s.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Every folder from / down to `folder` is root's, and none but a sticky one
// (like /tmp) lets others change it: nobody but root could have put the
// files we install there.
void requireRootsFolder(const fs::path& folder) {
    fs::path walked = "/";
    for (const auto& part : folder) {
        if (part != "/") walked /= part;
        struct stat s {};
        if (lstat(walked.c_str(), &s) != 0) failSystem(walked);
        const bool last = walked == folder;
        if (!S_ISDIR(s.st_mode) || s.st_uid != 0 || (writableByOthers(s) && (last || !(s.st_mode & S_ISVTX))))
            fail(walked.string() + ": not a folder that only root can change");
    }
}

// A regular file of root's that nobody else may change, read whole.
std::string readRootsFile(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failSystem(path);
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != 0 || writableByOthers(s)) {
        close(fd);
        fail(path.string() + ": not a file that only root can change");
    }
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            failSystem(path);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

// An absolute, normalised folder named by the manifest.
fs::path manifestFolder(const Json& manifest, const char* key, const char* fallback) {
    std::string value = fallback;
    if (manifest.contains("NorvaneWebFilter") && manifest["NorvaneWebFilter"].is_object()) {
        const Json& filter = manifest["NorvaneWebFilter"];
        if (filter.contains(key) && filter[key].is_string()) value = filter[key].get<std::string>();
    }
    const fs::path folder = fs::path(value).lexically_normal();
    if (!folder.is_absolute() || folder == "/" || value.find("..") != std::string::npos)
        fail(std::string("the manifest's ") + key + " is not an absolute folder");
    return folder;
}

// The manifest to install: where the application is installed beside its
// filter (<prefix>/bin/norvane for <prefix>/libexec/norvane/), it names that
// program as the one the filter serves, whatever prefix the package chose.
Json servingApplication(Json manifest, const fs::path& packaged) {
    const fs::path application = (packaged / ".." / ".." / "bin" / "norvane").lexically_normal();
    struct stat s {};
    if (lstat(application.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_uid == 0 && !writableByOthers(s)) {
        if (!manifest["NorvaneWebFilter"].is_object()) manifest["NorvaneWebFilter"] = Json::object();
        manifest["NorvaneWebFilter"]["applicationExecutable"] = application.string();
    }
    return manifest;
}

// What was placed, so that removal takes exactly that: each file with the
// identity it had when written (device, inode, size, modification time),
// each folder that did not exist before, whether the unit was installed.
class Record {
public:
    explicit Record(fs::path path) : path(std::move(path)) {
        struct stat s {};
        // Only a note that root wrote is believed.
        if (lstat(this->path.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != 0 || writableByOthers(s)) return;
        std::ifstream in(this->path);
        const Json read = Json::parse(in, nullptr, false);
        if (read.is_object()) note = read;
    }

    [[nodiscard]] bool empty() const { return note.empty(); }
    void file(const fs::path& file, const struct stat& s) {
        note["files"][file.string()] = {{"device", s.st_dev}, {"inode", s.st_ino}, {"size", s.st_size},
                                        {"modified", s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec}};
        save();
    }
    void madeFile(const fs::path& file) { add("made", file); }
    void folder(const fs::path& folder) { add("folders", folder); }
    void unit(const fs::path& file) {
        note["unit"] = file.string();
        save();
    }
    const Json& operator[](const char* key) const {
        static const Json none;
        return note.contains(key) ? note[key] : none;
    }
    // Whether `file` is still the file placed there.
    [[nodiscard]] bool unchanged(const std::string& file) const {
        struct stat s {};
        if (!note.contains("files") || !note["files"].contains(file) || lstat(file.c_str(), &s) != 0 || !S_ISREG(s.st_mode))
            return false;
        const Json& was = note["files"][file];
        return was.value("device", Json()) == Json(s.st_dev) && was.value("inode", Json()) == Json(s.st_ino) &&
               was.value("size", Json()) == Json(s.st_size) &&
               was.value("modified", Json()) == Json(s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec);
    }
    void forget() { unlink(path.c_str()); }

private:
    void add(const char* key, const fs::path& entry) {
        Json& list = note[key];
        if (!list.is_array()) list = Json::array();
        if (std::find(list.begin(), list.end(), Json(entry.string())) == list.end()) list.push_back(entry.string());
        save();
    }
    void save();

    fs::path path;
    Json note = Json::object();
};

Record* record = nullptr;  // while installing: where each placed thing is noted

// Makes `folder` (and missing parents) root's, 0755; an existing one must be
// a real folder of root's, and loses any write access of others.
void prepareRootsFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail(folder.string() + ": " + error.message());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) failSystem(folder);
    struct stat s {};
    const bool ours = fstat(fd, &s) == 0 && s.st_uid == 0;
    const bool fixed = ours && fchmod(fd, 0755) == 0;
    close(fd);
    if (!fixed) fail(folder.string() + ": not root's folder");
}

// <configuration folder>/<uid>/, the user's own, 0700.
void prepareUserFolder(const fs::path& configuration, uid_t user) {
    const passwd* account = getpwuid(user);
    if (!account) fail("no user " + std::to_string(user));
    const gid_t group = account->pw_gid;
    const int top = open(configuration.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0) failSystem(configuration);
    const std::string name = std::to_string(user);
    if (mkdirat(top, name.c_str(), 0700) != 0 && errno != EEXIST) {
        close(top);
        failSystem(configuration / name);
    }
    const int fd = openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(top);
    if (fd < 0) failSystem(configuration / name);
    const bool done = fchown(fd, user, group) == 0 && fchmod(fd, 0700) == 0;
    close(fd);
    if (!done) failSystem(configuration / name);
}

// Writes `bytes` as `target` (root's, `mode`) by a rename: a running filter
// keeps its old program until it restarts. Noted with the identity it has.
void installFile(const fs::path& target, const std::string& bytes, mode_t mode) {
    const fs::path temporary = target.string() + ".new";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) failSystem(temporary);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(temporary.c_str());
            failSystem(temporary);
        }
        done += static_cast<std::size_t>(n);
    }
    const bool written = fchmod(fd, mode) == 0 && fsync(fd) == 0;
    struct stat placed {};
    const bool known = fstat(fd, &placed) == 0;
    close(fd);
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        failSystem(target);
    }
    if (record && known) record->file(target, placed);
}

// The note is written like the files it names: whole, by a rename.
void Record::save() {
    Record* noting = record;
    record = nullptr;  // the note itself is not one of the placed files
    installFile(path, note.dump(2) + "\n", 0644);
    record = noting;
}

// Runs a program by absolute path with this (clean) environment; its exit status.
int runProgram(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) failSystem("fork");
    if (pid == 0) {
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* systemctlPath() { return access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl"; }

void startUnit(const fs::path& packaged, const fs::path& installed) {
    std::istringstream unit(readRootsFile(packaged / unitName));
    std::string text;
    for (std::string line; std::getline(unit, line);)
        text += (line.rfind("ExecStart=", 0) == 0 ? "ExecStart=" + installed.string() : line) + "\n";
    installFile(fs::path(unitFolder) / unitName, text, 0644);
    // Noted before it is enabled: a unit that failed to start is ours to take away too.
    record->unit(fs::path(unitFolder) / unitName);
    const char* systemctl = systemctlPath();
    for (const char* verb : {"daemon-reload", "enable", "restart"}) {
        const bool reload = std::strcmp(verb, "daemon-reload") == 0;
        const int status = reload ? runProgram({systemctl, verb}) : runProgram({systemctl, verb, unitName});
        if (status != 0) fail(std::string("systemctl ") + verb + " failed (status " + std::to_string(status) + ")");
    }
}

// Without systemd: the filter this installer started before stops first.
void stopDirect(const fs::path& folder) {
    std::ifstream in(folder / (std::string(program) + ".pid"));
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return;
    char buffer[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    const std::string running = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    const std::string ours = (folder / program).string();
    if (running != ours && running != ours + " (deleted)") return;  // some other process has that pid now
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) return;
    syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
    pollfd gone{pidfd, POLLIN, 0};
    const bool stopped = poll(&gone, 1, 10000) > 0;
    if (!stopped) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        poll(&gone, 1, 5000);
    }
    close(pidfd);
}

// The filter started without systemd begins from the system's own settings,
// never from what the user who asked for it had set around pkexec (which
// passes resource limits, niceness, CPU affinity and the OOM score on): a
// descriptor or CPU-time limit chosen by the caller would make it fail or die
// later, and every user's blocking with it. Runs in the child before exec.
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

// Without systemd: starts the installed filter in a session of its own, its
// output in <folder>/norvane-webfilter.log, and waits for READY=1. Its pid is
// noted before it is waited for, so a later run can always stop it.
void startDirect(const fs::path& folder) {
    const fs::path notifyPath = folder / ".notify";
    unlink(notifyPath.c_str());
    const int notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (notifyPath.string().size() >= sizeof address.sun_path) fail(notifyPath.string() + ": name too long");
    std::strcpy(address.sun_path, notifyPath.c_str());
    if (notify < 0 || bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        failSystem(notifyPath);
    const std::string executable = (folder / program).string();
    const std::string logPath = (folder / (std::string(program) + ".log")).string();
    record->madeFile(logPath);
    const std::string environment = "NOTIFY_SOCKET=" + notifyPath.string();
    const pid_t pid = fork();
    if (pid < 0) failSystem("fork");
    if (pid == 0) {
        setsid();
        resetInheritedSettings();
        const int null = open("/dev/null", O_RDONLY);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0640);
        if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(1);
        syscall(SYS_close_range, 3u, ~0u, 0u);
        const char* argv[] = {executable.c_str(), nullptr};
        const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", environment.c_str(), nullptr};
        execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        _exit(127);
    }
    record->madeFile(folder / (std::string(program) + ".pid"));
    installFile(folder / (std::string(program) + ".pid"), std::to_string(pid) + "\n", 0644);
    bool ready = false;
    for (int waited = 0; !ready && waited < 300; ++waited) {
        pollfd p{notify, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char message[512] = {};
            if (recv(notify, message, sizeof message - 1, 0) > 0) ready = std::strstr(message, "READY=1") != nullptr;
        }
        int status = 0;
        if (!ready && waitpid(pid, &status, WNOHANG) == pid) {
            unlink((folder / (std::string(program) + ".pid")).c_str());  // its pid may be anyone's soon
            fail("the filter stopped at start; its log: " + logPath);
        }
    }
    close(notify);
    unlink(notifyPath.c_str());
    if (!ready) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        unlink((folder / (std::string(program) + ".pid")).c_str());
        fail("the filter did not get ready; its log: " + logPath);
    }
}

// The packaged folder beside this program, once it is known to be root's.
fs::path packagedFolder() {
    std::error_code error;
    const fs::path self = fs::canonical("/proc/self/exe", error);
    if (error) fail("cannot find this program: " + error.message());
    const fs::path packaged = self.parent_path();
    requireRootsFolder(packaged);
    return packaged;
}

Json packagedManifest(const fs::path& packaged) {
    const Json manifest = Json::parse(readRootsFile(packaged / (std::string(program) + ".json")), nullptr, false);
    if (!manifest.is_object()) fail("the packaged manifest is not JSON");
    return manifest;
}

// One installer at a time (two users, or two requests of one, or a removal).
void lockFolder(const fs::path& installFolder) {
    const fs::path lockPath = installFolder / ".install.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) failSystem(lockPath);
    if (record) record->madeFile(lockPath);
}

void cleanEnvironment() {
    // Nothing of the caller's environment reaches what runs from here.
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    umask(022);
}

void install() {
    if (geteuid() != 0) fail("must run as root");
    const uid_t user = invokingUser();
    cleanEnvironment();

    const fs::path packaged = packagedFolder();
    const Json manifest = packagedManifest(packaged);
    const std::string filter = readRootsFile(packaged / program);

    const fs::path installFolder = manifestFolder(manifest, "installFolder", defaultInstallFolder);
    const fs::path configuration = manifestFolder(manifest, "configurationFolder", "/var/lib/norvane/webfilter");
    // The folders this run makes for the filter (not those for the users'
    // rules, which outlive a removal); what earlier runs placed stays noted
    // beside what this one places.
    std::vector<fs::path> made;
    for (fs::path up = installFolder; !up.empty() && up != up.root_path() && !fs::exists(fs::symlink_status(up));
         up = up.parent_path())
        made.insert(made.begin(), up);
    prepareRootsFolder(installFolder);
    Record installed(installFolder / recordName);
    record = &installed;
    for (const auto& folder : made) installed.folder(folder);
    lockFolder(installFolder);
    prepareRootsFolder(configuration);
    prepareUserFolder(configuration, user);

    std::error_code error;
    const bool systemd = fs::is_directory("/run/systemd/system", error);
    if (!systemd) stopDirect(installFolder);
    installFile(installFolder / (std::string(program) + ".json"), servingApplication(manifest, packaged).dump(2), 0644);
    installFile(installFolder / program, filter, 0755);
    if (systemd)
        startUnit(packaged, installFolder / program);
    else
        startDirect(installFolder);
    record = nullptr;
}

// Says what is left where removal would otherwise delete something it did not place.
void leave(const std::string& what, const std::string& why) {
    std::cerr << "norvane-webfilter-install: left " << what << ": " << why << std::endl;
}

void remove() {
    if (geteuid() != 0) fail("must run as root");
    // A user's request never removes the filter that serves other users too.
    if (std::getenv("PKEXEC_UID")) fail("removal is for the package's own scripts");
    cleanEnvironment();

    const fs::path packaged = packagedFolder();
    const fs::path installFolder =
        manifestFolder(packagedManifest(packaged), "installFolder", defaultInstallFolder);
    Record installed(installFolder / recordName);
    if (installed.empty()) return;  // nothing of ours was installed (or it is gone)
    lockFolder(installFolder);

    std::error_code error;
    const bool systemd = fs::is_directory("/run/systemd/system", error);
    if (const Json& unit = installed["unit"]; unit.is_string()) {
        const std::string file = unit.get<std::string>();
        const char* systemctl = systemctlPath();
        // The unit was ours: it stops and goes out of the boot, even if
        // someone edited it since; only an unchanged file is deleted.
        if (systemd) runProgram({systemctl, "stop", unitName});
        if (runProgram({systemctl, "disable", unitName}) != 0) leave(unitName, "systemctl disable failed");
        if (installed.unchanged(file)) unlink(file.c_str());
        else leave(file, "changed since it was installed");
        if (systemd) runProgram({systemctl, "daemon-reload"});
    } else if (!systemd) {
        stopDirect(installFolder);
    }
    if (const Json& files = installed["files"]; files.is_object()) {
        for (const auto& [file, identity] : files.items()) {
            if (file == installed["unit"]) continue;
            struct stat s {};
            if (lstat(file.c_str(), &s) != 0) continue;
            if (installed.unchanged(file)) unlink(file.c_str());
            else leave(file, "changed since it was installed");
        }
    }
    // Files the filter or this program keep writing (log, pid, lock): ours,
    // whatever they hold now, but only as plain files.
    if (const Json& made = installed["made"]; made.is_array()) {
        for (const auto& entry : made) {
            if (!entry.is_string()) continue;
            const std::string file = entry.get<std::string>();
            struct stat s {};
            if (lstat(file.c_str(), &s) == 0 && S_ISREG(s.st_mode)) unlink(file.c_str());
        }
    }
    installed.forget();
    // The folders that the install made, deepest first, if nothing else is in them.
    if (const Json& folders = installed["folders"]; folders.is_array()) {
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            if (!it->is_string()) continue;
            const std::string folder = it->get<std::string>();
            if (rmdir(folder.c_str()) != 0 && errno != ENOENT) leave(folder, std::strerror(errno));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // pkexec asks the kernel to end this program when its caller ends; the
    // caller could then time its exit to stop us between stopping the old
    // filter and starting the new one. Once started, this run finishes.
    prctl(PR_SET_PDEATHSIG, 0);
    try {
        // Through pkexec the caller is a user, who chooses nothing.
        if (argc == 2 && std::strcmp(argv[1], "--remove") == 0) remove();
        else if (argc == 1) install();
        else fail("usage: norvane-webfilter-install [--remove]");
        return 0;
    } catch (const Failure& failure) {
        std::cerr << "norvane-webfilter-install: " << failure.reason << std::endl;
    } catch (const std::exception& exception) {
        std::cerr << "norvane-webfilter-install: " << exception.what() << std::endl;
    }
    return 1;
}
