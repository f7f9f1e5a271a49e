#include "extension/ExtensionManifest.h"

namespace norvane {
namespace {

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

ExtensionManifest ExtensionManifest::fromJson(const Json& manifest) {
    ExtensionManifest result;
    if (const Json* extension = member(manifest, "NetworkExtension")) {
        const Json* name = member(*extension, "NEMachServiceName");
        if (name && name->is_string()) result.machServiceName = name->get<std::string>();
    }
    if (const Json* filter = member(manifest, "NorvaneWebFilter")) {
        const Json* executable = member(*filter, "applicationExecutable");
        if (executable && executable->is_string()) result.applicationExecutable = executable->get<std::string>();
        const Json* folder = member(*filter, "configurationFolder");
        if (folder && folder->is_string() && !folder->get<std::string>().empty())
            result.configurationFolder = folder->get<std::string>();
        const Json* queue = member(*filter, "queue");
        if (queue && queue->is_number_integer() && queue->get<std::int64_t>() >= 0 &&
            queue->get<std::int64_t>() <= UINT16_MAX)
            result.queue = static_cast<std::uint16_t>(queue->get<std::int64_t>());
    }
    return result;
}

}  // namespace norvane
