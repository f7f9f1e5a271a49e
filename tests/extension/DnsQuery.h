#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace norvane::test {

// Builds DNS query messages: one question each unless told otherwise.
struct DnsQuery {
    std::string name = "example.test";
    std::uint16_t type = 65;
    std::uint16_t id = 0x1234;
    bool response = false;

    static void u16(std::vector<std::uint8_t>& v, std::size_t x) {
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        v.push_back(static_cast<std::uint8_t>(x & 0xff));
    }
    // The name as labels, ending with the root's zero length.
    static std::vector<std::uint8_t> labels(const std::string& name) {
        std::vector<std::uint8_t> out;
        std::size_t start = 0;
        while (start < name.size()) {
            std::size_t end = name.find('.', start);
            if (end == std::string::npos) end = name.size();
            out.push_back(static_cast<std::uint8_t>(end - start));
            out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                       name.begin() + static_cast<std::ptrdiff_t>(end));
            start = end + 1;
        }
        out.push_back(0);
        return out;
    }
    // The header for `questions` questions.
    [[nodiscard]] std::vector<std::uint8_t> header(std::size_t questions = 1) const {
        std::vector<std::uint8_t> out;
        u16(out, id);
        u16(out, response ? 0x8180 : 0x0100);  // recursion desired
        u16(out, questions);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        return out;
    }
    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        auto out = header();
        const auto name_ = labels(name);
        out.insert(out.end(), name_.begin(), name_.end());
        u16(out, type);
        u16(out, 1);  // class IN
        return out;
    }
    // Preceded by its 16-bit length, as DNS over TCP sends it.
    [[nodiscard]] std::vector<std::uint8_t> overTcp() const {
        const auto message = bytes();
        std::vector<std::uint8_t> out;
        u16(out, message.size());
        out.insert(out.end(), message.begin(), message.end());
        return out;
    }
};

}  // namespace norvane::test
