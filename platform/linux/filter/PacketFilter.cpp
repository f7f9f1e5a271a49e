#include "platform/linux/filter/PacketFilter.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/filter/SourceApplications.h"

namespace norvane {

PacketFilter::PacketFilter(std::uint16_t queueNumber, FlowJudge& judge, LogSink& log)
    : filterLog(log, "com.wrenfield.app.WebFilter", "filter"),
      queue(std::make_unique<NetfilterQueue>(queueNumber, log)),
      rules(queueNumber, log),
      applications([]() -> IdentifyThread::Lookup {
          auto sources = std::make_shared<SourceApplications>();
          return [sources](const PacketHeaders::Tuple& flow) { return sources->identify(flow); };
      }),
      tracker(judge, [this](const PacketHeaders::Tuple& flow) { return applications.identify(flow); }) {}

PacketFilter::~PacketFilter() { stop(); }

bool PacketFilter::start(std::string& error) {
    if (thread.joinable()) return true;
    // The queue is bound before the rules feed it, so no packet waits for a
    // reader that is not there yet.
    if (!queue->open(error)) return false;
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        error = "eventfd failed";
        return false;
    }
    thread = std::thread([this] {
        const bool stopped = queue->run(
            stopFd, [this](const NetfilterQueue::Packet& packet) { return markFor(packet); }, onTick, tickEvery);
        if (stopped) return;
        // Unbinding the queue makes the kernel bypass it: traffic passes while
        // the service manager restarts us, instead of waiting in the queue.
        queue.reset();
        if (onFailure) onFailure();
    });
    if (!rules.install()) {
        error = "cannot install the packet filter rules";
        stop();
        return false;
    }
    return true;
}

bool PacketFilter::keepRules() {
    if (rules.installed()) return true;
    filterLog.error("packet rules were removed; putting them back");
    if (!rules.install()) filterLog.error("cannot install the packet filter rules");
    return false;
}

void PacketFilter::stop() {
    if (!thread.joinable()) return;
    // Rules first: once they are gone nothing new is queued.
    rules.remove();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(stopFd, &one, sizeof one);
    thread.join();
    close(stopFd);
    stopFd = -1;
}

std::uint32_t PacketFilter::markFor(const NetfilterQueue::Packet& packet) {
    const auto headers = PacketHeaders::parse(packet.bytes);
    // Not a packet we can read: let it pass unjudged.
    if (!headers) return 0;
    switch (tracker.judgePacket(*headers, packet.user, std::chrono::steady_clock::now())) {
        case FlowTracker::Verdict::pass: return 0;
        case FlowTracker::Verdict::allow:
            // Remembered by the connection only: the packet's own mark stays as it is.
            marks.mark(headers->tuple, NetfilterRules::allowMark, NetfilterRules::markMask);
            return 0;
        case FlowTracker::Verdict::drop:
            // The connection keeps the verdict even if this packet never reaches
            // the reject (a route chosen by the packet's mark may drop it first).
            marks.mark(headers->tuple, NetfilterRules::dropMark, NetfilterRules::markMask);
            return NetfilterRules::dropMark;
    }
    return 0;
}

}  // namespace norvane
