#include "extension/Rules.h"

namespace norvane {
namespace {

std::optional<std::vector<std::string>> textList(const Json& dictionary, const char* key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(found->size());
    for (const auto& item : *found) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

}  // namespace

Rules Rules::fromDictionary(const Json& dictionary) {
    Rules rules;
    if (!dictionary.is_object()) return rules;
    rules.blocked = textList(dictionary, "blocked").value_or(std::vector<std::string>{});
    rules.allowOnly = textList(dictionary, "allowOnly");
    rules.browsers = textList(dictionary, "browsers").value_or(std::vector<std::string>{});
    rules.exempt = textList(dictionary, "exempt").value_or(std::vector<std::string>{});
    rules.blockedIndex = HostIndex(rules.blocked);
    if (rules.allowOnly) rules.allowOnlyIndex = HostIndex(*rules.allowOnly);
    rules.exemptIndex = HostIndex(rules.exempt);
    return rules;
}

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

std::string Rules::summary() const {
    const long allowOnlyCount = allowOnly ? static_cast<long>(allowOnly->size()) : -1;
    return "rules: " + std::to_string(blocked.size()) + " blocked, allowOnly " + std::to_string(allowOnlyCount);
}

}  // namespace norvane
