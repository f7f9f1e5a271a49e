#include "extension/DnsQuestion.h"

#include <gtest/gtest.h>

#include "tests/extension/ClientHello.h"
#include "tests/extension/DnsQuery.h"

namespace norvane {
namespace {

using test::DnsQuery;
using Bytes = std::vector<std::uint8_t>;

std::string describe(const std::vector<DnsQuestion>& questions) {
    std::string out;
    for (const auto& q : questions) out += (out.empty() ? "" : " ") + q.name + "/" + std::to_string(q.type);
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A query of two questions, the second's name given as raw bytes.
Bytes twoQuestions(const Bytes& secondName) {
    Bytes out = DnsQuery{}.header(2);
    out = concat(out, DnsQuery::labels("example.test"));  // at 12
    DnsQuery::u16(out, 1);
    DnsQuery::u16(out, 1);
    out = concat(out, secondName);
    DnsQuery::u16(out, 65);
    DnsQuery::u16(out, 1);
    return out;
}

// One question whose name is given as raw bytes.
Bytes oneQuestion(const Bytes& name) {
    Bytes out = concat(DnsQuery{}.header(), name);
    DnsQuery::u16(out, 65);
    DnsQuery::u16(out, 1);
    return out;
}

TEST(DnsQuestion, Messages) {
    const std::string longLabel(63, 'a');
    std::string tooLong;  // 4 labels of 63: 256 bytes on the wire with the root
    for (int i = 0; i < 4; ++i) tooLong += (i ? "." : "") + longLabel;
    std::string longest = tooLong.substr(0, tooLong.size() - 2);  // 254 on the wire
    const struct {
        const char* label;
        Bytes bytes;
        std::string want;
    } cases[] = {
        {"HTTPS query", DnsQuery{}.bytes(), "example.test/65"},
        {"A query", DnsQuery{.type = 1}.bytes(), "example.test/1"},
        {"lower-cased", DnsQuery{.name = "WWW.Example.TEST"}.bytes(), "www.example.test/65"},
        {"service prefix", DnsQuery{.name = "_8443._https.example.test"}.bytes(), "_8443._https.example.test/65"},
        {"root", DnsQuery{.name = ""}.bytes(), "/65"},
        {"a response is not a query", DnsQuery{.response = true}.bytes(), ""},
        {"no question", DnsQuery{}.header(0), ""},
        {"empty", Bytes{}, ""},
        {"header cut", test::prefix(DnsQuery{}.bytes(), 11), ""},
        {"type cut", test::prefix(DnsQuery{}.bytes(), DnsQuery{}.bytes().size() - 3), ""},
        {"class cut (the type is there)", test::prefix(DnsQuery{}.bytes(), DnsQuery{}.bytes().size() - 1), ""},
        {"longest name", DnsQuery{.name = longest}.bytes(), longest + "/65"},
        {"name over 255 bytes", DnsQuery{.name = tooLong}.bytes(), ""},
        {"label type 01", oneQuestion({0x41, 'a', 0}), ""},
        {"label type 10", oneQuestion({0x81, 'a', 0}), ""},
        {"dot inside a label", oneQuestion({3, 'a', '.', 'b', 0}), ""},
        {"byte above 127", oneQuestion({2, 'a', 0xc3, 0}), ""},
        {"control byte", oneQuestion({2, 'a', 0x00 + 9, 0}), ""},
        {"pointer back to the first name", twoQuestions({0xc0, 12}), "example.test/1 example.test/65"},
        {"label then pointer", twoQuestions({3, 'w', 'w', 'w', 0xc0, 12}), "example.test/1 www.example.test/65"},
        {"pointer into the middle of a name", twoQuestions({0xc0, 20}), "example.test/1 test/65"},
        {"pointer to itself", twoQuestions({0xc0, 30}), "example.test/1"},
        {"pointer forward", twoQuestions({0xc0, 40}), "example.test/1"},
        {"pointer into the header", twoQuestions({0xc0, 2}), "example.test/1"},
        {"pointer in the first name (nothing before it)", oneQuestion({0xc0, 12}), ""},
        {"pointer cut after its first byte", test::prefix(twoQuestions({0xc0, 12}), 31), "example.test/1"},
        {"second question cut", test::prefix(twoQuestions({3, 'w', 'w', 'w', 0}), 35), "example.test/1"},
    };
    for (const auto& c : cases) {
        const Bytes exact = c.bytes;  // heap copy of the exact size
        EXPECT_EQ(describe(dnsQuestions(exact)), c.want) << c.label;
    }
}

TEST(DnsQuestion, EveryPrefixOfAQueryIsReadWithinItsBytes) {
    const Bytes whole = DnsQuery{.name = "www.example.test"}.bytes();
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(describe(dnsQuestions(test::prefix(whole, n))), "") << n << " bytes";
    EXPECT_EQ(describe(dnsQuestions(whole)), "www.example.test/65");
}

TEST(DnsQuestion, PointerChainsEndWithinTheNameLimit) {
    // Each name points back at the one before it after one more label: the
    // walk is followed while the whole stays within 255 bytes.
    Bytes message = DnsQuery{}.header(200);
    std::vector<std::size_t> starts;
    for (int i = 0; i < 200; ++i) {
        starts.push_back(message.size());
        message.push_back(1);
        message.push_back('a');
        if (i == 0) {
            message.push_back(0);
        } else {
            message.push_back(static_cast<std::uint8_t>(0xc0 | (starts[i - 1] >> 8)));
            message.push_back(static_cast<std::uint8_t>(starts[i - 1] & 0xff));
        }
        DnsQuery::u16(message, 65);
        DnsQuery::u16(message, 1);
    }
    const auto questions = dnsQuestions(message);
    ASSERT_EQ(questions.size(), maxDnsQuestions);
    EXPECT_EQ(questions.back().name.size(), 2 * maxDnsQuestions - 1);
}

TEST(DnsQuestion, OverTcp) {
    const Bytes first = DnsQuery{.name = "one.test", .type = 1}.overTcp();
    const Bytes second = DnsQuery{.name = "two.test"}.overTcp();
    const struct {
        const char* label;
        Bytes bytes;
        std::string want;
    } cases[] = {
        {"one message", second, "two.test/65"},
        {"two messages", concat(first, second), "one.test/1 two.test/65"},
        {"the length alone", Bytes{0, 30}, ""},
        {"half a length", Bytes{0}, ""},
        {"an empty message first", concat(Bytes{0, 0}, second), "two.test/65"},
        {"the second cut inside its question", test::prefix(concat(first, second), first.size() + 20), "one.test/1"},
        {"the message longer than its bytes, the question whole",
         concat(Bytes{0x40, 0}, DnsQuery{.name = "three.test"}.bytes()), "three.test/65"},
        {"a length shorter than the question", concat(Bytes{0, 14}, DnsQuery{}.bytes()), ""},
        {"no length prefix (a bare datagram)", DnsQuery{}.bytes(), ""},
    };
    for (const auto& c : cases) {
        const Bytes exact = c.bytes;
        EXPECT_EQ(describe(dnsQuestionsOverTcp(exact)), c.want) << c.label;
    }
}

TEST(DnsQuestion, NotDnsAtAll) {
    // A TLS ClientHello or an HTTP request on port 53 reads as no query.
    EXPECT_EQ(describe(dnsQuestionsOverTcp(test::ClientHello{}.bytes())), "");
    const std::string request = "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n";
    EXPECT_EQ(describe(dnsQuestionsOverTcp(Bytes(request.begin(), request.end()))), "");
}

}  // namespace
}  // namespace norvane
