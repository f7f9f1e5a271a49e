#include "platform/FilterPreferences.h"

#include "platform/JsonMembers.h"

namespace norvane {

Json FilterConfiguration::toJson() const {
    Json saved = {{"enabled", enabled}, {"displayName", displayName}};
    if (provider)
        saved["providerConfiguration"] = {{"filterSockets", provider->filterSockets},
                                          {"filterPackets", provider->filterPackets},
                                          {"vendorConfiguration", provider->vendorConfiguration}};
    return saved;
}

FilterConfiguration FilterConfiguration::fromJson(const Json& saved) {
    FilterConfiguration result;
    const auto flag = [](const Json& dictionary, const char* key, bool fallback) {
        const Json* value = jsonMember(dictionary, key);
        return value && value->is_boolean() ? value->get<bool>() : fallback;
    };
    result.enabled = flag(saved, "enabled", false);
    result.displayName = jsonText(saved, "displayName").value_or("");
    const Json* provider = jsonMember(saved, "providerConfiguration");
    if (!provider || !provider->is_object()) return result;
    Provider parsed;
    parsed.filterSockets = flag(*provider, "filterSockets", true);
    parsed.filterPackets = flag(*provider, "filterPackets", false);
    if (const Json* vendor = jsonMember(*provider, "vendorConfiguration"); vendor && vendor->is_object())
        parsed.vendorConfiguration = *vendor;
    result.provider = std::move(parsed);
    return result;
}

}  // namespace norvane
