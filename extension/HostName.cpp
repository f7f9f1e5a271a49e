#include "extension/HostName.h"

#include <algorithm>

namespace norvane {
namespace {

// ClientHello layout, positions from the first byte of the record:
//   0 content type (22 = handshake)   5 handshake type (1 = ClientHello)
//   11..42 client random              43 session id length s, then the id
//   44+s cipher suites length c (16 bits), then the suites
//   p = 46+s+c compression methods length m, then the methods
//   L = p+m+1 extensions length E (16 bits), then extensions:
//       type (16) length (16) data; server name: list length (16) at x+4,
//       name type at x+6, name length k (16) at x+7, name from x+9.
// Every position is a signed 64-bit value, so no length field can wrap one,
// and every read is preceded by a test against n.
constexpr std::uint8_t handshakeRecord = 22;
constexpr std::uint8_t clientHelloMessage = 1;
constexpr std::int64_t sessionIdLengthAt = 43;
constexpr std::uint16_t serverNameExtension = 0;
constexpr std::int64_t encryptedClientHelloExtension = 0xfe0d;
constexpr std::size_t hostHeaderWindow = 2048;

std::int64_t u16(std::span<const std::uint8_t> b, std::int64_t at) {
    return (std::int64_t{b[static_cast<std::size_t>(at)]} << 8) | b[static_cast<std::size_t>(at) + 1];
}

bool isAscii(std::span<const std::uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c < 128; });
}

bool isHorizontalSpace(char c) { return c == ' ' || c == '\t'; }

bool startsWithHostColon(std::string_view line) {
    constexpr std::string_view key = "host:";
    if (line.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != key[i]) return false;
    }
    return true;
}

std::optional<std::string> hostFromLine(std::string_view line) {
    std::string_view value = line.substr(5);
    while (!value.empty() && isHorizontalSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isHorizontalSpace(value.back())) value.remove_suffix(1);
    // The first non-empty piece between colons.
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(':', start), value.size());
        if (end > start) return std::string(value.substr(start, end - start));
        start = end + 1;
    }
    return std::nullopt;
}

// Where the ClientHello's extensions start and the walk over them must stop,
// or nothing when the bytes do not reach them.
struct ExtensionBlock {
    std::int64_t start = 0;
    std::int64_t limit = 0;
};

std::optional<ExtensionBlock> extensionBlock(std::span<const std::uint8_t> b) {
    const auto n = static_cast<std::int64_t>(b.size());
    if (n <= sessionIdLengthAt) return std::nullopt;
    if (b[0] != handshakeRecord || b[5] != clientHelloMessage) return std::nullopt;
    const std::int64_t s = b[sessionIdLengthAt];
    if (!(45 + s < n)) return std::nullopt;
    const std::int64_t c = u16(b, 44 + s);
    const std::int64_t p = 46 + s + c;
    if (!(p < n)) return std::nullopt;
    const std::int64_t m = b[static_cast<std::size_t>(p)];
    if (!(p + m + 2 < n)) return std::nullopt;
    const std::int64_t L = p + m + 1;
    const std::int64_t E = u16(b, L);
    return ExtensionBlock{L + 2, std::min(L + 2 + E, n)};
}

}  // namespace

std::optional<std::string> serverName(std::span<const std::uint8_t> b) {
    const auto n = static_cast<std::int64_t>(b.size());
    const auto block = extensionBlock(b);
    if (!block) return std::nullopt;
    std::int64_t x = block->start;
    while (x + 4 <= block->limit) {
        const std::int64_t type = u16(b, x);
        const std::int64_t length = u16(b, x + 2);
        if (type == serverNameExtension && x + 8 < n) {
            const std::int64_t k = u16(b, x + 7);
            if (x + 9 + k <= n) {
                const auto name = b.subspan(static_cast<std::size_t>(x + 9), static_cast<std::size_t>(k));
                if (!isAscii(name)) return std::nullopt;
                return std::string(name.begin(), name.end());
            }
        }
        x += 4 + length;
    }
    return std::nullopt;
}

bool hasEncryptedClientHello(std::span<const std::uint8_t> b) {
    const auto block = extensionBlock(b);
    if (!block) return false;
    for (std::int64_t x = block->start; x + 4 <= block->limit; x += 4 + u16(b, x + 2))
        if (u16(b, x) == encryptedClientHelloExtension) return true;
    return false;
}

std::optional<std::string> hostHeader(std::span<const std::uint8_t> bytes) {
    const auto window = bytes.first(std::min(bytes.size(), hostHeaderWindow));
    if (!isAscii(window)) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
    // Lines end only at CRLF; a lone LF stays inside its line.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (startsWithHostColon(line)) return hostFromLine(line);
        start = end + 2;
    }
    return std::nullopt;
}

}  // namespace norvane
