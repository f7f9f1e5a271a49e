#include "extension/ExtensionManifest.h"

#include "platform/JsonMembers.h"

namespace norvane {

ExtensionManifest ExtensionManifest::fromJson(const Json& manifest) {
    ExtensionManifest result;
    if (const Json* extension = jsonMember(manifest, "NetworkExtension")) {
        const Json* name = jsonMember(*extension, "NEMachServiceName");
        if (name && name->is_string()) result.machServiceName = name->get<std::string>();
    }
    if (const Json* filter = jsonMember(manifest, "NorvaneWebFilter")) {
        const Json* executable = jsonMember(*filter, "applicationExecutable");
        if (executable && executable->is_string()) result.applicationExecutable = executable->get<std::string>();
        const Json* folder = jsonMember(*filter, "configurationFolder");
        if (folder && folder->is_string() && !folder->get<std::string>().empty())
            result.configurationFolder = folder->get<std::string>();
        const Json* queue = jsonMember(*filter, "queue");
        if (queue && queue->is_number_integer() && queue->get<std::int64_t>() >= 0 &&
            queue->get<std::int64_t>() <= UINT16_MAX)
            result.queue = static_cast<std::uint16_t>(queue->get<std::int64_t>());
    }
    return result;
}

}  // namespace norvane
