#include "platform/linux/filter/PacketFilter.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace norvane {

PacketFilter::PacketFilter(std::uint16_t queueNumber, FlowJudge& judge, LogSink& log)
    : filterLog(log, "com.wrenfield.app.WebFilter", "filter"),
      queue(queueNumber, log),
      rules(queueNumber, log),
      tracker(judge, [this](const PacketHeaders::Tuple& flow) { return applications.identify(flow); }) {}

PacketFilter::~PacketFilter() { stop(); }

bool PacketFilter::start(std::string& error) {
    if (thread.joinable()) return true;
    // The queue is bound before the rules feed it, so no packet waits for a
    // reader that is not there yet.
    if (!queue.open(error)) return false;
    stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        error = "eventfd failed";
        return false;
    }
    thread = std::thread([this] {
        queue.run(stopFd, [this](const NetfilterQueue::Packet& packet) { return markFor(packet); });
    });
    if (!rules.install()) {
        error = "cannot install the packet filter rules";
        stop();
        return false;
    }
    return true;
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
        case FlowTracker::Verdict::allow: return NetfilterRules::allowMark;
        case FlowTracker::Verdict::drop: return NetfilterRules::dropMark;
    }
    return 0;
}

}  // namespace norvane
