/*
 * Builds one ctnetlink update per call, naming a connection by its original addresses and ports,
 * and sends it on a non-blocking netlink socket. The constructor opens that socket once; if this
 * fails it stays null and mark returns false. Answers to earlier requests are discarded before the
 * next one is sent.
 */
#include "platform/linux/filter/ConntrackMarks.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_conntrack.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace norvane {

ConntrackMarks::ConntrackMarks() {
    socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket && mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(socket);
        socket = nullptr;
    }
}

ConntrackMarks::~ConntrackMarks() {
    if (socket) mnl_socket_close(socket);
}

void ConntrackMarks::drainAnswers() {
    char buffer[8192];
    // Ends when nothing is waiting or a read fails. Left unread, the answers would fill the
    // socket's receive buffer.
    while (recv(mnl_socket_get_fd(socket), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

bool ConntrackMarks::mark(const PacketHeaders::Tuple& flow, std::uint32_t bits, std::uint32_t mask) {
    if (!socket) return false;
    // Answers (errors for connections not known yet) are of no use: read past them.
    drainAnswers();
    char buffer[512];
    nlmsghdr* message = mnl_nlmsg_put_header(buffer);
    // IPCTNL_MSG_CT_NEW without NLM_F_CREATE only changes an existing connection.
    message->nlmsg_type = (NFNL_SUBSYS_CTNETLINK << 8) | IPCTNL_MSG_CT_NEW;
    message->nlmsg_flags = NLM_F_REQUEST;
    message->nlmsg_seq = ++sequence;
    auto* header = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(message, sizeof(nfgenmsg)));
    header->nfgen_family = static_cast<std::uint8_t>(flow.family);
    header->version = NFNETLINK_V0;
    header->res_id = 0;

    nlattr* tuple = mnl_attr_nest_start(message, CTA_TUPLE_ORIG);
    nlattr* ip = mnl_attr_nest_start(message, CTA_TUPLE_IP);
    if (flow.family == AF_INET) {
        std::uint32_t source = 0;
        std::uint32_t destination = 0;
        // The address bytes are copied unchanged, already in the network order the kernel expects.
        // The ports below are numbers in host order and need htons.
        std::memcpy(&source, flow.localAddress.data(), 4);
        std::memcpy(&destination, flow.remoteAddress.data(), 4);
        mnl_attr_put_u32(message, CTA_IP_V4_SRC, source);
        mnl_attr_put_u32(message, CTA_IP_V4_DST, destination);
    } else {
        mnl_attr_put(message, CTA_IP_V6_SRC, 16, flow.localAddress.data());
        mnl_attr_put(message, CTA_IP_V6_DST, 16, flow.remoteAddress.data());
    }
    mnl_attr_nest_end(message, ip);
    nlattr* proto = mnl_attr_nest_start(message, CTA_TUPLE_PROTO);
    mnl_attr_put_u8(message, CTA_PROTO_NUM, static_cast<std::uint8_t>(flow.protocol));
    mnl_attr_put_u16(message, CTA_PROTO_SRC_PORT, htons(flow.localPort));
    mnl_attr_put_u16(message, CTA_PROTO_DST_PORT, htons(flow.remotePort));
    mnl_attr_nest_end(message, proto);
    mnl_attr_nest_end(message, tuple);
    // The kernel clears the masked bits and puts these in: a mark of 0x10 with mask 0x3 and bits
    // 0x1 becomes 0x11. Bits outside the mask are cut off here.
    mnl_attr_put_u32(message, CTA_MARK, htonl(bits & mask));
    mnl_attr_put_u32(message, CTA_MARK_MASK, htonl(mask));
    // True means the request was handed to the kernel, not that a connection was found or its mark
    // changed.
    return mnl_socket_sendto(socket, message, message->nlmsg_len) >= 0;
}

}  // namespace norvane
