// The filter process, norvane-webfilter, started by the system as root. It
// reads its manifest (norvane-webfilter.json beside the program), starts the
// filter with every user's saved rules, listens for the application on the
// manifest's socket, feeds the machine's new connections through the packet
// filter, and runs until it is told to stop, removing its packet rules then.
// Started under systemd it says when it is ready (Type=notify) and feeds the
// watchdog from its packet thread, never waiting on the manager to read. SIGHUP rereads every user's rules.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <string>

#include "extension/ExtensionManifest.h"
#include "extension/FilterDataProvider.h"
#include "extension/FilterIPCServer.h"
#include "platform/linux/system/JournalLogSink.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/filter/Capabilities.h"
#include "platform/linux/filter/InotifyConfigurationSource.h"
#include "platform/linux/filter/PacketFilter.h"
#include "platform/linux/filter/ServiceNotifier.h"
#include "platform/linux/filter/UnixIpcService.h"

namespace {

using namespace norvane;

std::string ownExecutable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                                 : std::string();
}

// Missing or unreadable: the defaults (no socket named, so no reports).
ExtensionManifest readManifest(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    return ExtensionManifest::fromJson(Json::parse(in, nullptr, false));
}

// Whatever the filter's starter left (a caller's shell, pkexec): every signal
// back to its default and none blocked. An inherited ignored SIGCHLD would
// hide the packet-rule programs' exit status; an ignored SIGTERM would keep
// the filter from stopping.
void resetSignals() {
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);  // the C library's own signals refuse: harmless
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// How long new flows of a user whose rules are still being read wait for
// them at start-up before they pass unjudged.
constexpr std::chrono::seconds startupHold{10};

// Besides systemd's READY=1: when NORVANE_WEBFILTER_READY_FD names an open
// descriptor, the line "ready" is written to it and it is closed, for a
// starter without systemd (an installer handing over from an old filter).
void signalReady() {
    const char* named = getenv("NORVANE_WEBFILTER_READY_FD");
    if (!named || !*named) return;
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (*end != '\0' || fd < 3 || fd > 1 << 20) return;
    const char line[] = "ready\n";
    [[maybe_unused]] const auto n = write(static_cast<int>(fd), line, sizeof line - 1);
    close(static_cast<int>(fd));
}

// How often the packet rules are checked for a firewall reload that removed them.
constexpr long ruleCheckSeconds = 5;

}  // namespace

int main() {
    resetSignals();
    // The starter's ready descriptor is not for the helper programs.
    if (const char* named = getenv("NORVANE_WEBFILTER_READY_FD"); named && *named)
        fcntl(std::atoi(named), F_SETFD, FD_CLOEXEC);
    // Signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    JournalLogSink log;
    const Logger filterLog(log, "com.wrenfield.app.WebFilter", "filter");
    // Before any thread: what the filter needs from here on is the queue and
    // packet rules (NET_ADMIN, NET_RAW for iptables), other users' processes
    // in /proc (SYS_PTRACE) and their rules folders (DAC_READ_SEARCH).
    std::string error;
    if (!keepOnlyCapabilities({CAP_NET_ADMIN, CAP_NET_RAW, CAP_SYS_PTRACE, CAP_DAC_READ_SEARCH}, error))
        filterLog.error("cannot drop capabilities: " + error);
    SystemClock clock;
    const ExtensionManifest manifest = readManifest(ownExecutable() + ".json");

    InotifyConfigurationSource configurations(manifest.configurationFolder, log);
    FilterDataProvider provider(log, configurations);
    UnixIpcService ipc(log);
    FilterIPCServer server(ipc, clock, log);
    provider.reportBlocked = [&server](UserId user, const std::string& host) { server.reportBlocked(user, host); };

    // Before the packet filter: its thread feeds the watchdog through it.
    const ServiceNotifier manager;
    PacketFilter packets(manifest.queue, provider, [&provider](UserId user) { return provider.hasRules(user); }, log);
    // The users who may have rules are known from their folders' names alone:
    // their flows wait in the queue until their own rules are read.
    packets.expectRules(InotifyConfigurationSource::usersWithFolders(manifest.configurationFolder), startupHold);
    // Only the flows of users with rules are queued: the set follows every reading.
    provider.rulesRead = [&provider, &packets](UserId user) { packets.rulesRead(user, provider.usersWithRules()); };
    std::mutex readLock;
    std::condition_variable readDone;
    bool allRead = false;
    configurations.onAllRead = [&] {
        packets.allRulesRead(provider.usersWithRules());
        std::lock_guard guard(readLock);
        allRead = true;
        readDone.notify_all();
    };
    // The rules are read on the source's own thread, smallest file first.
    provider.startFilter();
    server.startListening(manifest);
    std::uint64_t watchdogMicroseconds = 0;
    if (sd_watchdog_enabled(0, &watchdogMicroseconds) > 0 && watchdogMicroseconds > 0) {
        packets.onTick = [&manager] { manager.notify("WATCHDOG=1"); };
        packets.tickEvery = std::chrono::milliseconds(std::max<std::uint64_t>(watchdogMicroseconds / 3000, 10));
    }
    std::atomic<bool> failed{false};
    packets.onFailure = [&failed] {
        failed = true;
        kill(getpid(), SIGTERM);
    };
    if (!packets.start(error)) {
        filterLog.error("cannot filter: " + error);
        provider.stopFilter();  // its thread uses what is declared after it
        return 1;
    }
    // Ready once every user's rules are read (or the hold's deadline passed).
    // A filter started beside a running one (a reinstall) leaves the packets
    // to it until then and takes them over only now; whoever started it stops
    // the old one once it says it is ready.
    {
        std::unique_lock guard(readLock);
        readDone.wait_for(guard, startupHold, [&] { return allRead; });
    }
    // Replacing a running filter: it served every packet until now.
    if (!packets.takeOverRules()) filterLog.error("cannot take the packet rules over");
    manager.notify("READY=1");
    signalReady();

    for (;;) {
        const timespec wait{ruleCheckSeconds, 0};
        const int received = sigtimedwait(&signals, nullptr, &wait);
        if (received == SIGHUP) {
            filterLog.notice("rereading the rules");
            provider.stopFilter();
            provider.startFilter();
        } else if (received < 0) {
            if (errno == EAGAIN) packets.keepRules();
        } else {
            break;
        }
    }
    manager.notify("STOPPING=1");
    packets.stop();
    provider.stopFilter();
    return failed ? 1 : 0;
}
