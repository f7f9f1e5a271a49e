#include "platform/linux/webfilter/installer/Installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/webfilter/installer/BrowserPolicies.h"
#include "platform/linux/webfilter/installer/DirectFilter.h"
#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InstallRecord.h"
#include "platform/linux/webfilter/installer/RootFiles.h"
#include "platform/linux/webfilter/installer/StagedFiles.h"
#include "platform/linux/webfilter/installer/SystemdFilter.h"

namespace norvane::installer {

namespace {

constexpr const char* program = "norvane-webfilter";
constexpr const char* defaultInstallFolder = "/usr/local/libexec/norvane-webfilter";
constexpr const char* defaultSocket = "/run/norvane/webfilter.sock";
constexpr const char* recordName = "installed.json";

// An absolute, normalised path the manifest names under `section`.
fs::path manifestPath(const Json& manifest, const char* section, const char* key, const char* fallback) {
    std::string value = fallback;
    if (manifest.contains(section) && manifest[section].is_object()) {
        const Json& entries = manifest[section];
        if (entries.contains(key) && entries[key].is_string()) value = entries[key].get<std::string>();
    }
    const fs::path path = fs::path(value).lexically_normal();
    if (!path.is_absolute() || path == "/" || value.find("..") != std::string::npos)
        fail(std::string("the manifest's ") + key + " is not an absolute path");
    return path;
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
// Taken before the record is read: a record read while another run still
// writes it misses that run's notes, and saving it would drop them (what a
// merged Firefox file held before would be lost).
fs::path lockFolder(const fs::path& installFolder) {
    const fs::path lockPath = installFolder / ".install.lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) failSystem(lockPath);
    return lockPath;
}

void cleanEnvironment() {
    // Nothing of the caller's environment reaches what runs from here.
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    umask(022);
}

bool present(const fs::path& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}

// Under systemd: the new files in, restart; on failure the old ones back and
// the old filter restarted (or, on a first install, the unit stopped).
void replaceUnderSystemd(StagedFiles& filterFiles, InstallRecord& record, const fs::path& socket) {
    const fs::path unit = fs::path(unitFolder) / unitName;
    // Noted before it is enabled: a unit that failed to start is ours to take away too.
    record.unit(unit);
    bool touched = false;  // whether systemd was asked to replace the running filter
    try {
        filterFiles.commit();
        touched = true;
        restartUnit(socket);
    } catch (const Failure& failure) {
        filterFiles.rollback();
        reloadUnits();
        if (!touched) throw;  // the old filter runs on, untouched
        if (!present(unit)) {
            stopUnit();
            disableUnit();
            throw;
        }
        try {
            restartUnit({});
        } catch (const Failure& again) {
            fail(failure.reason + "; the filter from before did not start again either: " + again.reason);
        }
        fail(failure.reason + "; the filter from before runs again");
    }
}

// Without systemd: the new files go in and the new filter starts beside the
// old one, which serves every packet until the new one has read every user's
// rules and taken the packet rules over (it says so by getting ready); only
// then does the old one end. On failure the old files come back and the old
// filter serves on, or, if the new one had already taken over, starts again.
void replaceDirectly(StagedFiles& filterFiles, const DirectFilter& direct, const fs::path& installed) {
    const auto old = direct.running();
    bool readySeen = false;
    try {
        filterFiles.commit();
        direct.start(DirectFilter::Listening::required, &readySeen);
    } catch (const Failure& failure) {
        filterFiles.rollback();
        if (old && !readySeen) {
            // The new one never took the packets: the old one runs on untouched.
            try {
                direct.noteAgain(*old);
            } catch (const Failure&) {
                // Without its note a later run cannot stop it; the packets are still judged.
            }
            close(old->pidfd);
            fail(failure.reason + "; the filter from before runs on");
        }
        if (old) DirectFilter::end(*old, DirectFilter::Ending::killed);
        if (!present(installed)) throw;
        try {
            direct.start(DirectFilter::Listening::optional);
        } catch (const Failure& again) {
            fail(failure.reason + "; the filter from before did not start again either: " + again.reason);
        }
        fail(failure.reason + "; the filter from before runs again");
    }
    if (old) DirectFilter::end(*old, DirectFilter::Ending::killed);
}

}  // namespace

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

void install(uid_t user) {
    if (geteuid() != 0) fail("must run as root");
    cleanEnvironment();

    const fs::path packaged = packagedFolder();
    const Json manifest = packagedManifest(packaged);
    const std::string filter = readRootsFile(packaged / program);
    const bool systemd = underSystemd();
    const std::string unitText = systemd ? readRootsFile(packaged / unitName) : std::string();

    const fs::path installFolder = manifestPath(manifest, "NorvaneWebFilter", "installFolder", defaultInstallFolder);
    const fs::path configuration =
        manifestPath(manifest, "NorvaneWebFilter", "configurationFolder", "/var/lib/norvane/webfilter");
    const fs::path socket = manifestPath(manifest, "NetworkExtension", "NEMachServiceName", defaultSocket);
    // Where the browsers' folders are: the machine's own unless the packaged
    // manifest (root's, like the folders above) names another root, as the
    // tests' manifests do.
    const fs::path policyRoot = manifest.contains("NorvaneWebFilter") && manifest["NorvaneWebFilter"].is_object() &&
                                        manifest["NorvaneWebFilter"].contains("policyRoot")
                                    ? manifestPath(manifest, "NorvaneWebFilter", "policyRoot", "/")
                                    : fs::path("/");
    // The folders this run makes for the filter (not those for the users'
    // rules, which outlive a removal); what earlier runs placed stays noted
    // beside what this one places.
    const std::vector<fs::path> made = missingFolders(installFolder);
    prepareRootsFolder(installFolder);
    const fs::path lockPath = lockFolder(installFolder);
    InstallRecord record(installFolder / recordName);
    for (const auto& folder : made) record.folder(folder);
    record.made(lockPath);
    prepareRootsFolder(configuration);
    prepareUserFolder(configuration, user);

    // Everything new, written whole and read back, before anything running changes.
    const fs::path installed = installFolder / program;
    StagedFiles filterFiles(record);
    filterFiles.stage(installFolder / (std::string(program) + ".json"), servingApplication(manifest, packaged).dump(2),
                      0644);
    filterFiles.stage(installed, filter, 0755);
    if (systemd) filterFiles.stage(fs::path(unitFolder) / unitName, unitFor(unitText, installed), 0644);

    // The browser policies only add protection: in place before the filter changes.
    StagedFiles policyFiles(record);
    BrowserPolicies policies(policyRoot, record);
    try {
        policies.stage(policyFiles);
        policyFiles.commit();
    } catch (const Failure&) {
        policyFiles.rollback();
        throw;
    }
    policies.noteMerged();
    policyFiles.finish();

    if (systemd) replaceUnderSystemd(filterFiles, record, socket);
    else replaceDirectly(filterFiles, DirectFilter(installFolder, socket, record), installed);
    filterFiles.finish();
}

void remove() {
    if (geteuid() != 0) fail("must run as root");
    // A user's request never removes the filter that serves other users too.
    if (std::getenv("PKEXEC_UID")) fail("removal is for the package's own scripts");
    cleanEnvironment();

    const fs::path packaged = packagedFolder();
    const Json manifest = packagedManifest(packaged);
    const fs::path installFolder = manifestPath(manifest, "NorvaneWebFilter", "installFolder", defaultInstallFolder);
    const fs::path socket = manifestPath(manifest, "NetworkExtension", "NEMachServiceName", defaultSocket);
    if (InstallRecord(installFolder / recordName).empty()) return;  // nothing of ours was installed (or it is gone)
    lockFolder(installFolder);
    // Read again under the lock: an install that ran meanwhile noted more.
    InstallRecord installed(installFolder / recordName);
    if (installed.empty()) return;

    const bool systemd = underSystemd();
    if (const Json& unit = installed["unit"]; unit.is_string()) {
        const std::string file = unit.get<std::string>();
        // The unit was ours: it stops and goes out of the boot, even if
        // someone edited it since; only an unchanged file is deleted.
        if (systemd) stopUnit();
        if (!disableUnit()) leave(unitName, "systemctl disable failed");
        if (installed.unchanged(file)) unlink(file.c_str());
        else leave(file, "changed since it was installed");
        if (systemd) reloadUnits();
    } else if (!systemd) {
        DirectFilter(installFolder, socket, installed).stop();
        // What the unit's RuntimeDirectory= would take with it: the socket
        // the filter leaves (its folder goes below, if the install made it).
        if (struct stat s {}; lstat(socket.c_str(), &s) == 0 && S_ISSOCK(s.st_mode)) unlink(socket.c_str());
    }
    // What was merged is noted by its full name: no root is needed to find it.
    BrowserPolicies("/", installed).removeMerged();
    if (const Json& files = installed["files"]; files.is_object()) {
        for (const auto& [file, identity] : files.items()) {
            if (file == installed["unit"]) continue;
            if (!present(file)) continue;
            if (installed.unchanged(file)) unlink(file.c_str());
            else leave(file, "changed since it was installed");
        }
    }
    // Files the filter or this program keep writing (log, pid, lock) or may
    // have left half written (*.new, *.old): ours, whatever they hold now,
    // but only as plain files.
    if (const Json& madeFiles = installed["made"]; madeFiles.is_array()) {
        for (const auto& entry : madeFiles) {
            if (!entry.is_string()) continue;
            const std::string file = entry.get<std::string>();
            struct stat s {};
            if (lstat(file.c_str(), &s) == 0 && (S_ISREG(s.st_mode) || S_ISSOCK(s.st_mode))) unlink(file.c_str());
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

}  // namespace norvane::installer
