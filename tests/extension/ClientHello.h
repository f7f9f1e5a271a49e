#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace norvane::test {

// Builds TLS ClientHello records shaped like a browser's.
struct ClientHello {
    std::string name = "news.example.test";
    bool withServerName = true;
    std::size_t sessionIdLength = 32;
    std::size_t cipherSuites = 16;
    std::size_t extensionsBefore = 3;   // other extensions ahead of the server name
    std::size_t paddingBytes = 0;       // a padding extension ahead of the server name
    std::size_t extensionsAfter = 2;
    // The encrypted_client_hello extension (0xfe0d), after the server name or
    // ahead of every other extension.
    bool encryptedClientHello = false;
    bool encryptedClientHelloFirst = false;
    std::size_t encryptedClientHelloBytes = 186;

    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> body;
        auto u8 = [](std::vector<std::uint8_t>& v, std::size_t x) { v.push_back(static_cast<std::uint8_t>(x)); };
        auto u16 = [&](std::vector<std::uint8_t>& v, std::size_t x) { u8(v, x >> 8); u8(v, x & 0xff); };
        u16(body, 0x0303);
        for (int i = 0; i < 32; ++i) u8(body, 0xa0 + i);
        u8(body, sessionIdLength);
        for (std::size_t i = 0; i < sessionIdLength; ++i) u8(body, i);
        u16(body, cipherSuites * 2);
        for (std::size_t i = 0; i < cipherSuites; ++i) u16(body, 0x1301 + i);
        u8(body, 1);
        u8(body, 0);
        std::vector<std::uint8_t> ext;
        auto extension = [&](std::size_t type, const std::vector<std::uint8_t>& data) {
            u16(ext, type);
            u16(ext, data.size());
            ext.insert(ext.end(), data.begin(), data.end());
        };
        const std::vector<std::uint8_t> ech(encryptedClientHelloBytes, 0x5c);
        if (encryptedClientHello && encryptedClientHelloFirst) extension(0xfe0d, ech);
        for (std::size_t i = 0; i < extensionsBefore; ++i) extension(10 + i, std::vector<std::uint8_t>(6 + i, 0x11));
        if (paddingBytes) extension(21, std::vector<std::uint8_t>(paddingBytes, 0));
        if (withServerName) {
            std::vector<std::uint8_t> sni;
            u16(sni, name.size() + 3);
            u8(sni, 0);
            u16(sni, name.size());
            sni.insert(sni.end(), name.begin(), name.end());
            extension(0, sni);
        }
        if (encryptedClientHello && !encryptedClientHelloFirst) extension(0xfe0d, ech);
        for (std::size_t i = 0; i < extensionsAfter; ++i) extension(43 + i, std::vector<std::uint8_t>(4, 0x22));
        u16(body, ext.size());
        body.insert(body.end(), ext.begin(), ext.end());
        std::vector<std::uint8_t> handshake;
        u8(handshake, 1);
        u8(handshake, body.size() >> 16);
        u16(handshake, body.size() & 0xffff);
        handshake.insert(handshake.end(), body.begin(), body.end());
        std::vector<std::uint8_t> record;
        u8(record, 22);
        u16(record, 0x0301);
        u16(record, handshake.size());
        record.insert(record.end(), handshake.begin(), handshake.end());
        return record;
    }
};

// A copy on the heap of exactly n bytes, so the sanitizer sees any over-read.
inline std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace norvane::test
