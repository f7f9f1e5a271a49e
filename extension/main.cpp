// The filter process, norvane-webfilter, started by the system as root. It
// reads its manifest (norvane-webfilter.json beside the program), starts the
// filter with every user's saved rules, listens for the application on the
// manifest's socket, feeds the machine's new connections through the packet
// filter, and runs until it is told to stop, removing its packet rules then.
// Started under systemd it says when it is ready (Type=notify).
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "extension/ExtensionManifest.h"
#include "extension/FilterDataProvider.h"
#include "extension/FilterIPCServer.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/filter/InotifyConfigurationSource.h"
#include "platform/linux/filter/PacketFilter.h"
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

}  // namespace

int main() {
    // Signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    JournalLogSink log;
    const Logger filterLog(log, "com.wrenfield.app.WebFilter", "filter");
    SystemClock clock;
    const ExtensionManifest manifest = readManifest(ownExecutable() + ".json");

    // Each user's application saves its own file here: anyone may create a
    // file, nobody may replace another's (sticky), nobody may list them.
    if (mkdir(manifest.configurationFolder.c_str(), 01733) == 0) chmod(manifest.configurationFolder.c_str(), 01733);

    InotifyConfigurationSource configurations(manifest.configurationFolder, log);
    FilterDataProvider provider(log, configurations);
    UnixIpcService ipc(log);
    FilterIPCServer server(ipc, clock, log);
    provider.reportBlocked = [&server](const std::string& host) { server.reportBlocked(host); };

    provider.startFilter();
    server.startListening(manifest);
    PacketFilter packets(manifest.queue, provider, log);
    std::string error;
    if (!packets.start(error)) {
        filterLog.error("cannot filter: " + error);
        return 1;
    }
    sd_notify(0, "READY=1");

    int received = 0;
    sigwait(&signals, &received);
    sd_notify(0, "STOPPING=1");
    packets.stop();
    provider.stopFilter();
    return 0;
}
