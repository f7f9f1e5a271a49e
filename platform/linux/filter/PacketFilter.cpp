#include "platform/linux/filter/PacketFilter.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <string>

#include <system_error>
#include <utility>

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
    settledFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    deadlineFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (stopFd < 0 || settledFd < 0 || deadlineFd < 0) {
        error = "eventfd failed";
        for (int* fd : {&stopFd, &settledFd, &deadlineFd})
            if (*fd >= 0) close(std::exchange(*fd, -1));
        return false;
    }
    if (holdFor.count() > 0) {
        itimerspec when{};
        when.it_value.tv_sec = holdFor.count() / 1000;
        when.it_value.tv_nsec = (holdFor.count() % 1000) * 1000000;
        timerfd_settime(deadlineFd, 0, &when, nullptr);
    }
    try {
        thread = std::thread([this] {
        const bool stopped = queue->run(
            stopFd, [this](const NetfilterQueue::Packet& packet) { return markFor(packet); }, onTick, tickEvery,
            {{applications.readyFd(), [this] { answerNamed(); }},
             {settledFd, [this] {
                  std::uint64_t count;
                  [[maybe_unused]] const auto n = read(settledFd, &count, sizeof count);
                  releaseWaiting();
              }},
             {deadlineFd, [this] {
                  std::uint64_t count;
                  [[maybe_unused]] const auto n = read(deadlineFd, &count, sizeof count);
                  std::string late;
                  {
                      std::lock_guard guard(pendingLock);
                      holdOver = true;
                      for (const UserId user : pending) late += " " + std::to_string(user);
                  }
                  if (!late.empty())
                      filterLog.error("rules of users" + late + " not read within " + std::to_string(holdFor.count()) +
                                      " ms: their new flows pass unjudged until they are");
                  releaseWaiting();
              }}});
        // Nothing is left waiting in the queue for a name or for rules.
        for (const Waiting& w : waiting) queue->answer(idOf(w.tag), markOf(w.tag), 0);
        waiting.clear();
        waitingPerUser.clear();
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
    rules.setQueue(queue->number());
    if (!rules.install(queue->anotherFilterRuns())) {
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
    // Rules first: once they are gone nothing new is queued (unless a filter
    // that replaces this one has taken them over: they stay for it).
    rules.release();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(stopFd, &one, sizeof one);
    thread.join();
    for (int* fd : {&stopFd, &settledFd, &deadlineFd})
        if (*fd >= 0) close(std::exchange(*fd, -1));
}

bool PacketFilter::judgeUsers(std::set<UserId> users) {
    std::lock_guard guard(pendingLock);
    judged = std::move(users);
    return applyUsers();
}

bool PacketFilter::applyUsers() {
    std::set<UserId> queued = judged;
    if (!holdOver) queued.insert(pending.begin(), pending.end());
    return rules.setUsers(std::move(queued));
}

void PacketFilter::expectRules(std::set<UserId> users, std::chrono::milliseconds deadline) {
    std::lock_guard guard(pendingLock);
    pending = std::move(users);
    holdFor = deadline;
    applyUsers();
}

void PacketFilter::rulesRead(UserId user, std::set<UserId> withRules) {
    {
        std::lock_guard guard(pendingLock);
        judged = std::move(withRules);
        // Queued from now on only if the rules hold something.
        pending.erase(user);
        applyUsers();
    }
    wakeSettled();
}

void PacketFilter::allRulesRead(std::set<UserId> withRules) {
    {
        std::lock_guard guard(pendingLock);
        judged = std::move(withRules);
        pending.clear();
        applyUsers();
    }
    wakeSettled();
}

bool PacketFilter::awaitingRules() {
    std::lock_guard guard(pendingLock);
    return !holdOver && !pending.empty();
}

void PacketFilter::wakeSettled() {
    if (settledFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(settledFd, &one, sizeof one);
}

bool PacketFilter::waitsForRules(UserId user) {
    std::lock_guard guard(pendingLock);
    return !holdOver && pending.contains(user);
}

bool PacketFilter::keepWaiting(const NetfilterQueue::Packet& packet, UserId user) {
    std::size_t& ofUser = waitingPerUser[user];
    if (ofUser >= maxWaitingPerUser || waiting.size() >= maxWaiting) {
        if (!std::exchange(overflowLogged, true))
            filterLog.error("too many packets wait for rules still being read: the rest pass unjudged");
        return false;
    }
    ++ofUser;
    waiting.push_back({tagOf(packet), user, {packet.bytes.begin(), packet.bytes.end()}});
    return true;
}

void PacketFilter::releaseWaiting() {
    if (!queue) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<Waiting> still;
    for (Waiting& w : waiting) {
        if (waitsForRules(w.user)) {
            still.push_back(std::move(w));
            continue;
        }
        if (const auto count = waitingPerUser.find(w.user); count != waitingPerUser.end() && --count->second == 0)
            waitingPerUser.erase(count);
        // Judged as if it came now, in the order the packets came.
        const auto headers = PacketHeaders::parse(w.bytes);
        const auto verdict = headers ? tracker.judgePacket(*headers, w.user, now, w.tag) : FlowTracker::Verdict::pass;
        if (verdict != FlowTracker::Verdict::hold)
            queue->answer(idOf(w.tag), markOf(w.tag), headers ? bitsFor(verdict, headers->tuple) : 0);
    }
    waiting = std::move(still);
    answerReleased(tracker.takeReleased());
}

std::optional<std::uint32_t> PacketFilter::markFor(const NetfilterQueue::Packet& packet) {
    const auto headers = PacketHeaders::parse(packet.bytes);
    // Not a packet we can read: let it pass unjudged.
    if (!headers) return 0;
    // Packets that waited for the user's rules go first, in their order.
    if (!waitingPerUser.empty() && packet.user && waitingPerUser.contains(*packet.user)) releaseWaiting();
    // Its user's rules are still being read: it waits for them.
    if (packet.user && waitsForRules(*packet.user)) {
        if (keepWaiting(packet, *packet.user)) return std::nullopt;
        return 0;
    }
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
