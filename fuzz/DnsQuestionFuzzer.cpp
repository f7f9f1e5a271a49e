// Any datagram or TCP stream start on the DNS port: the question reader reads
// only within the bytes and answers at most maxDnsQuestions printable,
// lower-case names of at most 253 characters.
#include <cstdlib>
#include <vector>

#include "extension/DnsQuestion.h"

namespace {

void check(const std::vector<norvane::DnsQuestion>& questions) {
    if (questions.size() > norvane::maxDnsQuestions) std::abort();
    for (const auto& question : questions) {
        if (question.name.size() > 253) std::abort();
        for (const char c : question.name)
            if (c <= 32 || c >= 127 || (c >= 'A' && c <= 'Z')) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so any read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    check(norvane::dnsQuestions(bytes));
    check(norvane::dnsQuestionsOverTcp(bytes));
    return 0;
}
