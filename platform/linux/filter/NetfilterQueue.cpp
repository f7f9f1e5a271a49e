#include "platform/linux/filter/NetfilterQueue.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <poll.h>
#include <libnetfilter_queue/libnetfilter_queue.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/filter/NetfilterRules.h"

namespace norvane {
namespace {

constexpr std::uint32_t queueLength = 8192;
constexpr int receiveBufferBytes = 16 << 20;

struct Batch {
    NetfilterQueue::Handler const* handler;
    std::vector<std::uint32_t> received;  // every packet id, in order
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> verdicts;  // packet id, new mark
};

// The packet's own mark is left alone unless the verdict needs it (a drop,
// rejected by the packet rules): it may steer policy routing.
std::optional<std::uint32_t> markWith(std::uint32_t oldMark, std::uint32_t bits) {
    bits &= NetfilterRules::markMask;
    return bits ? std::optional((oldMark & ~NetfilterRules::markMask) | bits) : std::nullopt;
}

int onPacket(const nlmsghdr* message, void* data) {
    auto& batch = *static_cast<Batch*>(data);
    nlattr* attributes[NFQA_MAX + 1] = {};
    if (nfq_nlmsg_parse(message, attributes) < 0 || !attributes[NFQA_PACKET_HDR]) return MNL_CB_OK;
    const auto* header = static_cast<const nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]));
    const std::uint32_t id = ntohl(header->packet_id);
    const std::uint32_t oldMark = attributes[NFQA_MARK] ? ntohl(mnl_attr_get_u32(attributes[NFQA_MARK])) : 0;
    batch.received.push_back(id);
    std::optional<std::uint32_t> bits = 0;
    if (attributes[NFQA_PAYLOAD]) {
        NetfilterQueue::Packet packet;
        packet.bytes = {static_cast<const std::uint8_t*>(mnl_attr_get_payload(attributes[NFQA_PAYLOAD])),
                        mnl_attr_get_payload_len(attributes[NFQA_PAYLOAD])};
        if (attributes[NFQA_UID]) packet.user = ntohl(mnl_attr_get_u32(attributes[NFQA_UID]));
        packet.id = id;
        packet.mark = oldMark;
        try {
            bits = (*batch.handler)(packet);
        } catch (...) {
            bits = 0;  // never stop on one packet: it passes unjudged
        }
    }
    if (!bits) return MNL_CB_OK;  // held: the handler answers it later
    batch.verdicts.emplace_back(id, markWith(oldMark, *bits));
    return MNL_CB_OK;
}

}  // namespace

NetfilterQueue::NetfilterQueue(std::uint16_t queue, LogSink& log)
    : queue(queue), filterLog(log, "com.wrenfield.app.WebFilter", "filter") {}

NetfilterQueue::~NetfilterQueue() {
    if (!socket) return;
    std::string ignored;
    sendConfig(NFQNL_CFG_CMD_UNBIND, ignored);
    mnl_socket_close(socket);
}

bool NetfilterQueue::open(std::string& error) {
    socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
    if (!socket || mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        error = std::string("netlink: ") + std::strerror(errno);
        return false;
    }
    portId = mnl_socket_get_portid(socket);
    // An overrun of the socket buffer (the kernel then accepts the packets it
    // could not hand over, fail-open) shows up as ENOBUFS on the next recv.
    setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUFFORCE, &receiveBufferBytes, sizeof receiveBufferBytes);
    if (!sendConfig(NFQNL_CFG_CMD_BIND, error)) {
        // The kernel answers EPERM for a queue another socket holds.
        if (lastError != EPERM && lastError != EBUSY) return false;
        queue ^= 1;
        otherRuns = true;
        if (!sendConfig(NFQNL_CFG_CMD_BIND, error)) return false;
    } else {
        // The partner number taken: a filter that itself replaced another runs.
        const std::uint16_t mine = queue;
        queue ^= 1;
        std::string ignored;
        if (sendConfig(NFQNL_CFG_CMD_BIND, ignored)) sendConfig(NFQNL_CFG_CMD_UNBIND, ignored);
        else otherRuns = lastError == EPERM || lastError == EBUSY;
        queue = mine;
    }

    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, queue);
    nfq_nlmsg_cfg_put_params(message, NFQNL_COPY_PACKET, 0xffff);
    nfq_nlmsg_cfg_put_qmaxlen(message, queueLength);
    // The socket owner's uid (whose rules apply); the kernel accepts what does
    // not fit in the queue; large offloaded packets arrive whole.
    const std::uint32_t flags = NFQA_CFG_F_UID_GID | NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_GSO;
    mnl_attr_put_u32(message, NFQA_CFG_FLAGS, htonl(flags));
    mnl_attr_put_u32(message, NFQA_CFG_MASK, htonl(flags));
    message->nlmsg_flags |= NLM_F_ACK;
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0) {
        error = std::string("queue parameters: ") + std::strerror(errno);
        return false;
    }
    const ssize_t n = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    if (n < 0 || mnl_cb_run(buffer.data(), static_cast<std::size_t>(n), 0, portId, nullptr, nullptr) < 0) {
        error = std::string("queue parameters: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool NetfilterQueue::sendConfig(std::uint8_t command, std::string& error) {
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr* message = nfq_nlmsg_put(buffer.data(), NFQNL_MSG_CONFIG, queue);
    nfq_nlmsg_cfg_put_cmd(message, AF_INET, command);
    message->nlmsg_flags |= NLM_F_ACK;
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0) {
        lastError = errno;
        error = std::string("queue ") + std::to_string(queue) + ": " + std::strerror(lastError);
        return false;
    }
    const ssize_t n = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
    if (n < 0 || mnl_cb_run(buffer.data(), static_cast<std::size_t>(n), 0, portId, nullptr, nullptr) < 0) {
        lastError = errno;
        error = std::string("queue ") + std::to_string(queue) + ": " + std::strerror(lastError);
        return false;
    }
    return true;
}

void NetfilterQueue::verdict(std::uint32_t id, std::optional<std::uint32_t> mark) {
    char buffer[512];  // a verdict with a mark is well under this
    nlmsghdr* message = nfq_nlmsg_put(buffer, NFQNL_MSG_VERDICT, queue);
    nfq_nlmsg_verdict_put(message, static_cast<int>(id), NF_ACCEPT);
    if (mark) nfq_nlmsg_verdict_put_mark(message, *mark);
    if (mnl_socket_sendto(socket, message, message->nlmsg_len) < 0)
        filterLog.error(std::string("verdict: ") + std::strerror(errno));
}

void NetfilterQueue::answer(std::uint32_t id, std::uint32_t mark, std::uint32_t bits) {
    if (socket) verdict(id, markWith(mark, bits));
}

void NetfilterQueue::reportOverrun(std::chrono::steady_clock::time_point now) {
    ++overruns;
    if (lastOverrunReport && now - *lastOverrunReport < overrunReportInterval) return;
    lastOverrunReport = now;
    filterLog.error("queue overrun: packets were accepted unjudged (" + std::to_string(overruns) + " times)");
    overruns = 0;
}

bool NetfilterQueue::run(int stopFd, const Handler& handler, const std::function<void()>& onTick,
                         std::chrono::milliseconds tickEvery, const std::vector<Wake>& wakes) {
    std::vector<char> buffer(0xffff + (MNL_SOCKET_BUFFER_SIZE / 2));
    const int fd = mnl_socket_get_fd(socket);
    Batch batch{&handler, {}, {}};
    auto nextTick = std::chrono::steady_clock::now();
    std::optional<std::uint32_t> lastId;
    for (;;) {
        // The tick proves to the service manager that this thread still turns.
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            if (onTick) onTick();
            nextTick = now + tickEvery;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count();
        std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        for (const Wake& wake : wakes) fds.push_back({wake.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), static_cast<int>(wait) + 1) < 0) {
            if (errno == EINTR) continue;
            filterLog.error(std::string("poll: ") + std::strerror(errno));
            return false;
        }
        if (fds[0].revents) return true;
        for (std::size_t i = 0; i < wakes.size(); ++i)
            if (wakes[i].fd >= 0 && fds[i + 2].revents && wakes[i].onReady) wakes[i].onReady();
        if (!(fds[1].revents & (POLLIN | POLLERR))) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == ENOBUFS) reportOverrun(std::chrono::steady_clock::now());
            else if (errno != EAGAIN && errno != EINTR) {
                filterLog.error(std::string("recv: ") + std::strerror(errno));
                return false;
            }
            continue;
        }
        batch.received.clear();
        batch.verdicts.clear();
        mnl_cb_run(buffer.data(), static_cast<std::size_t>(n), 0, portId, onPacket, &batch);
        for (const std::uint32_t id : batch.received) {
            // Ids are handed out in order: a gap is packets the kernel could not
            // hand over and accepted on its own.
            if (lastId && id - *lastId > 1 && id - *lastId < 0x80000000u) reportOverrun(std::chrono::steady_clock::now());
            lastId = id;
        }
        for (const auto& [id, mark] : batch.verdicts) verdict(id, mark);
    }
}

}  // namespace norvane
