// Any saved configuration text: the one-pass reader gives exactly the rules
// that reading the whole document gives, and the indexed host lists answer
// exactly as the literal rule does.
#include <cstdlib>
#include <string>

#include "extension/Rules.h"
#include "extension/SavedConfiguration.h"

namespace {

void agree(const norvane::HostIndex& index, const std::vector<std::string>& list, std::string_view host) {
    if (index.matches(host) != norvane::matchesList(host, list)) std::abort();
}

void check(const norvane::HostIndex& index, const std::vector<std::string>& list, std::string_view extra) {
    agree(index, list, extra);
    for (const auto& entry : list) {
        agree(index, list, entry);
        agree(index, list, "a." + entry);
        agree(index, list, "a" + entry);
        if (!entry.empty()) agree(index, list, std::string_view(entry).substr(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = norvane::rulesFromSavedConfiguration(text);
    const norvane::Json saved = norvane::Json::parse(text, nullptr, false);
    if (saved.is_discarded() != !read) std::abort();
    if (saved.is_discarded()) return 0;
    {
        const auto whole = norvane::Rules::fromDictionary(norvane::Rules::vendorConfiguration(saved));
        if (read->blocked != whole.blocked || read->allowOnly != whole.allowOnly || read->browsers != whole.browsers ||
            read->exempt != whole.exempt)
            std::abort();
        check(read->blockedIndex, read->blocked, "");
    }
    // Both the whole saved configuration and the text as a bare rules dictionary.
    for (const norvane::Json* dictionary : {&norvane::Rules::vendorConfiguration(saved), &saved}) {
        const auto rules = norvane::Rules::fromDictionary(*dictionary);
        const std::string_view extra(text.data(), std::min<std::size_t>(text.size(), 16));
        check(rules.blockedIndex, rules.blocked, extra);
        check(rules.exemptIndex, rules.exempt, extra);
        if (rules.allowOnly) check(rules.allowOnlyIndex, *rules.allowOnly, extra);
        (void)rules.summary();
    }
    return 0;
}
