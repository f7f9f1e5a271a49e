#include "platform/linux/filter/PacketFilter.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>

#include "platform/linux/filter/SourceApplications.h"

namespace norvane {

namespace {

// A held packet's tag: the kernel's packet id and the mark it was queued with.
FlowTracker::Tag tagOf(const NetfilterQueue::Packet& packet) {
    return (static_cast<FlowTracker::Tag>(packet.id) << 32) | packet.mark;
}
std::uint32_t idOf(FlowTracker::Tag tag) { return static_cast<std::uint32_t>(tag >> 32); }
std::uint32_t markOf(FlowTracker::Tag tag) { return static_cast<std::uint32_t>(tag); }

}  // namespace

PacketFilter::PacketFilter(std::uint16_t queueNumber, FlowJudge& judge, FlowTracker::HasRules hasRules, LogSink& log)
    : filterLog(log, "com.wrenfield.app.WebFilter", "filter"),
      queue(std::make_unique<NetfilterQueue>(queueNumber, log)),
      rules(queueNumber, log),
      applications([]() -> IdentifyThread::Lookup {
          auto sources = std::make_shared<SourceApplications>();
          return [sources](const PacketHeaders::Tuple& flow) { return sources->identify(flow); };
      }),
      tracker(judge, applications, std::move(hasRules)) {}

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
    try {
        thread = std::thread([this] {
        const bool stopped = queue->run(
            stopFd, [this](const NetfilterQueue::Packet& packet) { return markFor(packet); }, onTick, tickEvery,
            {applications.readyFd(), [this] { answerNamed(); }});
        // Nothing is left waiting in the queue for a name.
        answerReleased(tracker.releaseAll());
        if (stopped) return;
        // Unbinding the queue makes the kernel bypass it: traffic passes while
        // the service manager restarts us, instead of waiting in the queue.
        queue.reset();
        if (onFailure) onFailure();
        });
    } catch (const std::system_error& failure) {
        error = std::string("cannot start the packet thread: ") + failure.what();
        close(stopFd);
        stopFd = -1;
        return false;
    }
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

std::optional<std::uint32_t> PacketFilter::markFor(const NetfilterQueue::Packet& packet) {
    const auto headers = PacketHeaders::parse(packet.bytes);
    // Not a packet we can read: let it pass unjudged.
    if (!headers) return 0;
    const auto verdict = tracker.judgePacket(*headers, packet.user, std::chrono::steady_clock::now(), tagOf(packet));
    // Flows given up while waiting for a name (swept) let their packets go.
    answerReleased(tracker.takeReleased());
    if (verdict == FlowTracker::Verdict::hold) return std::nullopt;
    return bitsFor(verdict, headers->tuple);
}

std::uint32_t PacketFilter::bitsFor(FlowTracker::Verdict verdict, const PacketHeaders::Tuple& flow) {
    switch (verdict) {
        case FlowTracker::Verdict::pass:
        case FlowTracker::Verdict::hold: return 0;
        case FlowTracker::Verdict::allow:
            // Remembered by the connection only: the packet's own mark stays as it is.
            marks.mark(flow, NetfilterRules::allowMark, NetfilterRules::markMask);
            return 0;
        case FlowTracker::Verdict::drop:
            // The connection keeps the verdict even if this packet never reaches
            // the reject (a route chosen by the packet's mark may drop it first).
            marks.mark(flow, NetfilterRules::dropMark, NetfilterRules::markMask);
            return NetfilterRules::dropMark;
    }
    return 0;
}

void PacketFilter::answerNamed() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& answer : applications.takeAnswers())
        tracker.named(answer.flow, answer.ticket, std::move(answer.name), now);
    answerReleased(tracker.takeReleased());
}

void PacketFilter::answerReleased(const std::vector<FlowTracker::Released>& released) {
    if (!queue) return;
    for (const auto& r : released) queue->answer(idOf(r.tag), markOf(r.tag), bitsFor(r.verdict, r.flow));
}

}  // namespace norvane
