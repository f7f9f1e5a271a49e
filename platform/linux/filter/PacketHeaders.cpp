/*
 * Turns the raw bytes of one IP packet into a PacketHeaders, and hashes the flow it names. parse
 * picks the IPv4 or IPv6 reader by version nibble; each checks its own header, fills family,
 * protocol and addresses, then hands parseTransport exactly the bytes its length field covers. Any
 * failed check gives nothing, so a half-filled result never leaves parse. TupleHash runs SipHash
 * over the same tuple fields that its equality compares.
 */
#include "platform/linux/filter/PacketHeaders.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstring>

namespace norvane {
namespace {

// Every read goes through these: a position past the bytes gives nothing.
struct Reader {
    std::span<const std::uint8_t> b;
    // Subtracting instead of testing at + count keeps a huge count from wrapping round to a small
    // sum. u16 and u32 do no check themselves, so has must cover their bytes first.
    [[nodiscard]] bool has(std::size_t at, std::size_t count) const { return at <= b.size() && count <= b.size() - at; }
    // Network order, high byte first: 0x01 0xbb gives 443.
    [[nodiscard]] std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    }
};

constexpr int tcp = 6;
constexpr int udp = 17;

// Needs out.tuple.protocol set beforehand, since it selects the layout. The segment must already
// be cut to the IP length, because TCP has no length of its own and takes everything after its
// header as payload.
bool parseTransport(PacketHeaders& out, std::span<const std::uint8_t> segment) {
    const Reader r{segment};
    if (out.tuple.protocol == tcp) {
        // source port, destination port, sequence, ack, data offset << 4, flags
        if (!r.has(0, 20)) return false;
        // The high nibble counts 4-byte words: 0x80 gives 8, so 32 bytes, of which 12 are options
        // to skip before the payload.
        const std::size_t headerLength = static_cast<std::size_t>(segment[12] >> 4) * 4;
        if (headerLength < 20 || !r.has(0, headerLength)) return false;
        out.tuple.localPort = r.u16(0);
        out.tuple.remotePort = r.u16(2);
        out.sequence = r.u32(4);
        const std::uint8_t flags = segment[13];
        out.fin = flags & 0x01;
        out.syn = flags & 0x02;
        out.rst = flags & 0x04;
        out.ack = flags & 0x10;
        out.payload = segment.subspan(headerLength);
        return true;
    }
    if (out.tuple.protocol == udp) {
        // source port, destination port, length (header included), checksum
        if (!r.has(0, 8)) return false;
        const std::size_t length = r.u16(4);
        // The length includes the 8-byte header, so a smaller value would wrap in the subtraction
        // below. Exactly 8 is valid and leaves an empty payload.
        if (length < 8 || length > segment.size()) return false;
        out.tuple.localPort = r.u16(0);
        out.tuple.remotePort = r.u16(2);
        out.payload = segment.subspan(8, length - 8);
        return true;
    }
    return false;
}

std::optional<PacketHeaders> parseIpv4(std::span<const std::uint8_t> packet) {
    const Reader r{packet};
    if (!r.has(0, 20)) return std::nullopt;
    // The low nibble counts 4-byte words: 0x45 gives 5, so 20 bytes without options.
    const std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    const std::size_t totalLength = r.u16(2);
    // These bounds keep the subspan below inside the packet; bytes after totalLength are left out
    // of the payload.
    if (headerLength < 20 || totalLength < headerLength || totalLength > packet.size()) return std::nullopt;
    // More fragments, or not the first fragment: no whole transport payload here.
    const std::uint16_t fragment = r.u16(6);
    if (fragment & 0x2000 || fragment & 0x1fff) return std::nullopt;
    PacketHeaders out;
    out.tuple.family = AF_INET;
    out.tuple.protocol = packet[9];
    // Only the first 4 of 16 bytes are written. The rest stay zero, so equality and the hash can
    // cover the whole array.
    std::memcpy(out.tuple.localAddress.data(), &packet[12], 4);
    std::memcpy(out.tuple.remoteAddress.data(), &packet[16], 4);
    if (!parseTransport(out, packet.subspan(headerLength, totalLength - headerLength))) return std::nullopt;
    return out;
}

std::optional<PacketHeaders> parseIpv6(std::span<const std::uint8_t> packet) {
    const Reader r{packet};
    if (!r.has(0, 40)) return std::nullopt;
    // The IPv6 length field leaves out the fixed 40-byte header but counts extension headers, so
    // end marks the end of the transport data.
    const std::size_t end = 40 + std::size_t{r.u16(4)};
    if (end > packet.size()) return std::nullopt;
    PacketHeaders out;
    out.tuple.family = AF_INET6;
    std::memcpy(out.tuple.localAddress.data(), &packet[8], 16);
    std::memcpy(out.tuple.remoteAddress.data(), &packet[24], 16);
    int next = packet[6];
    std::size_t at = 40;
    // Extension headers that can precede the transport header of a local packet.
    for (int hops = 0; hops < 8; ++hops) {
        if (next == tcp || next == udp) break;
        if (!r.has(at, 2)) return std::nullopt;
        if (next == 0 || next == 43 || next == 60) {  // hop-by-hop, routing, destination options
            // Counted in 8-byte units beyond the first: a length byte of 0 means 8 bytes, 1 means
            // 16.
            const std::size_t length = (std::size_t{packet[at + 1]} + 1) * 8;
            next = packet[at];
            at += length;
        } else if (next == 51) {  // authentication header
            // This header counts 4-byte words minus two: a length byte of 4 means 24 bytes.
            const std::size_t length = (std::size_t{packet[at + 1]} + 2) * 4;
            next = packet[at];
            at += length;
        } else {
            return std::nullopt;  // fragments (44) and everything else
        }
        // Keeps at <= end, so that end - at cannot wrap when the segment is cut.
        if (at > end) return std::nullopt;
    }
    // Reached with another protocol when eight extension headers were walked without meeting TCP
    // or UDP.
    if (next != tcp && next != udp) return std::nullopt;
    out.tuple.protocol = next;
    if (!parseTransport(out, packet.subspan(at, end - at))) return std::nullopt;
    return out;
}

}  // namespace

std::optional<PacketHeaders> PacketHeaders::parse(std::span<const std::uint8_t> packet) {
    if (packet.empty()) return std::nullopt;
    switch (packet[0] >> 4) {
        case 4: return parseIpv4(packet);
        case 6: return parseIpv6(packet);
        default: return std::nullopt;
    }
}

std::string PacketHeaders::remoteAddressText() const {
    char text[INET6_ADDRSTRLEN] = {};
    // An address family inet_ntop does not know, such as the default 0, gives an empty string.
    if (!inet_ntop(tuple.family, tuple.remoteAddress.data(), text, sizeof text)) return {};
    return text;
}

// Each call draws a new key, so hashes from two instances are not comparable; a table has to keep
// using one.
TupleHash TupleHash::withRandomKey() {
    TupleHash hash;
    std::uint64_t key[2] = {};
    // getrandom of 16 bytes does not fail once the pool is ready; a zero key
    // only loses the secrecy, never correctness.
    if (getrandom(key, sizeof key, 0) == static_cast<ssize_t>(sizeof key)) {
        hash.key0 = key[0];
        hash.key1 = key[1];
    }
    return hash;
}

std::size_t TupleHash::operator()(const PacketHeaders::Tuple& t) const {
    // Six bytes of fields, two zero bytes, then two 16-byte addresses: five whole 8-byte words.
    std::uint8_t bytes[40] = {};
    bytes[0] = static_cast<std::uint8_t>(t.family);
    bytes[1] = static_cast<std::uint8_t>(t.protocol);
    bytes[2] = static_cast<std::uint8_t>(t.localPort >> 8);
    bytes[3] = static_cast<std::uint8_t>(t.localPort);
    bytes[4] = static_cast<std::uint8_t>(t.remotePort >> 8);
    bytes[5] = static_cast<std::uint8_t>(t.remotePort);
    std::memcpy(bytes + 8, t.localAddress.data(), 16);
    std::memcpy(bytes + 24, t.remoteAddress.data(), 16);

    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key0, v1 = 0x646f72616e646f6dULL ^ key1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key0, v3 = 0x7465646279746573ULL ^ key1;
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    const auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    for (std::size_t at = 0; at < sizeof bytes; at += 8) {
        std::uint64_t m = 0;
        std::memcpy(&m, bytes + at, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // SipHash puts the input length in the top byte of its last word; 40 is a multiple of 8, so no
    // leftover data bytes join it.
    const std::uint64_t last = std::uint64_t{sizeof bytes} << 56;
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
}

}  // namespace norvane
