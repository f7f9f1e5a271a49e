/*
 * Describes the filter the application carries from its JSON manifest, which is read again on each
 * call, so a changed file shows at once. An unusable manifest makes open() answer nothing, while
 * configurationFolder() falls back to its default.
 */
#include "platform/linux/webfilter/ManifestPackagedFilter.h"

#include <fstream>
#include <system_error>

#include "platform/JsonMembers.h"

namespace norvane {

std::filesystem::path ManifestPackagedFilter::applicationFilterFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto bin = error ? std::filesystem::current_path() : executable.parent_path();
    // The ".." is folded as text: an executable in /usr/bin gives /usr/libexec/norvane.
    const auto installed = (bin / ".." / "libexec" / "norvane").lexically_normal();
    if (std::filesystem::exists(installed / manifestName, error)) return installed;
    return bin;
}

namespace {

// Gives null when the file cannot be opened and a discarded value when it does not parse; open()
// rejects both as not an object.
Json readManifest(const std::filesystem::path& path) {
    std::ifstream in(path);
    return in ? Json::parse(in, nullptr, false) : Json();
}

// An absolute folder the manifest names under "NorvaneWebFilter", else `fallback`.
std::string namedFolder(const Json& manifest, const char* key, const char* fallback) {
    if (const Json* filter = jsonMember(manifest, "NorvaneWebFilter"))
        if (auto named = jsonText(*filter, key); named && !named->empty() && named->front() == '/') return *named;
    return fallback;
}

}  // namespace

std::string ManifestPackagedFilter::configurationFolder() const {
    return namedFolder(readManifest(folder / manifestName), "configurationFolder", defaultConfigurationFolder);
}

std::optional<FilterPackage> ManifestPackagedFilter::open() const {
    const Json manifest = readManifest(folder / manifestName);
    if (!manifest.is_object()) return std::nullopt;
    FilterPackage package;
    package.build = jsonText(manifest, "CFBundleVersion");
    if (const Json* extension = jsonMember(manifest, "NetworkExtension"))
        package.machServiceName = jsonText(*extension, "NEMachServiceName");
    // The executable reported is the installed path, not the packaged copy; activation looks
    // beside it for the installed manifest.
    const std::string installFolder = namedFolder(manifest, "installFolder", defaultInstallFolder);
    package.executable = (std::filesystem::path(installFolder) / programName).lexically_normal().string();
    return package;
}

}  // namespace norvane
