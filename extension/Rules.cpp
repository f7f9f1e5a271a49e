#include "extension/Rules.h"

#include <type_traits>
#include <utility>

namespace norvane {
namespace {

// The list under `key` when it is a list of text; its texts are moved out of
// a dictionary given as an rvalue.
template <typename Dictionary>
std::optional<std::vector<std::string>> textList(Dictionary&& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_array()) return std::nullopt;
    for (const auto& item : *found)
        if (!item.is_string()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(found->size());
    for (auto& item : *found) {
        if constexpr (std::is_reference_v<Dictionary>)
            list.push_back(item.template get<std::string>());
        else
            list.push_back(std::move(item.template get_ref<std::string&>()));
    }
    return list;
}

template <typename Dictionary>
Rules parse(Dictionary&& dictionary) {
    Rules rules;
    if (!dictionary.is_object()) return rules;
    rules.blocked = textList(std::forward<Dictionary>(dictionary), "blocked").value_or(std::vector<std::string>{});
    rules.allowOnly = textList(std::forward<Dictionary>(dictionary), "allowOnly");
    rules.browsers = textList(std::forward<Dictionary>(dictionary), "browsers").value_or(std::vector<std::string>{});
    rules.exempt = textList(std::forward<Dictionary>(dictionary), "exempt").value_or(std::vector<std::string>{});
    rules.blockedIndex = HostIndex(rules.blocked);
    if (rules.allowOnly) rules.allowOnlyIndex = HostIndex(*rules.allowOnly);
    rules.exemptIndex = HostIndex(rules.exempt);
    return rules;
}

}  // namespace

Rules Rules::fromDictionary(const Json& dictionary) { return parse(dictionary); }

Rules Rules::fromDictionary(Json&& dictionary) { return parse(std::move(dictionary)); }

const Json& Rules::vendorConfiguration(const Json& saved) {
    static const Json none = Json::object();
    if (!saved.is_object()) return none;
    const auto enabled = saved.find("enabled");
    if (enabled == saved.end() || !enabled->is_boolean() || !enabled->get<bool>()) return none;
    const auto provider = saved.find("providerConfiguration");
    if (provider == saved.end() || !provider->is_object()) return none;
    const auto vendor = provider->find("vendorConfiguration");
    if (vendor == provider->end() || !vendor->is_object()) return none;
    return *vendor;
}

Json Rules::vendorConfiguration(Json&& saved) {
    if (vendorConfiguration(std::as_const(saved)).empty()) return Json::object();
    // Checked above: the path exists and holds a dictionary.
    return std::move(saved["providerConfiguration"]["vendorConfiguration"]);
}

std::string Rules::summary() const {
    const long allowOnlyCount = allowOnly ? static_cast<long>(allowOnly->size()) : -1;
    return "rules: " + std::to_string(blocked.size()) + " blocked, allowOnly " + std::to_string(allowOnlyCount);
}

}  // namespace norvane
