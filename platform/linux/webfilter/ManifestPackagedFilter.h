#pragma once
#include <filesystem>

#include "platform/PackagedFilter.h"

namespace norvane {

// The filter the application carries: norvane-webfilter and its manifest
// norvane-webfilter.json in the application's filter folder. The manifest
// names the build ("CFBundleVersion"), the socket ("NetworkExtension" ->
// "NEMachServiceName") and where activation installs the filter
// ("NorvaneWebFilter" -> "installFolder").
class ManifestPackagedFilter final : public PackagedFilter {
public:
    static constexpr const char* programName = "norvane-webfilter";
    static constexpr const char* manifestName = "norvane-webfilter.json";
    static constexpr const char* installerName = "norvane-webfilter-install";
    // Where activation puts the filter when the manifest does not say.
    static constexpr const char* defaultInstallFolder = "/usr/local/libexec/norvane-webfilter";
    static constexpr const char* defaultConfigurationFolder = "/var/lib/norvane/webfilter";

    explicit ManifestPackagedFilter(std::filesystem::path folder) : folder(std::move(folder)) {}

    // ../libexec/norvane/ beside the application's executable when installed;
    // the executable's own folder in the build tree (where the build puts the
    // filter beside it).
    static std::filesystem::path applicationFilterFolder();

    [[nodiscard]] std::optional<FilterPackage> open() const override;
    // Where each user's configuration lives ("NorvaneWebFilter" ->
    // "configurationFolder"); the filter's default when the manifest does not say.
    [[nodiscard]] std::string configurationFolder() const;
    [[nodiscard]] const std::filesystem::path& location() const { return folder; }

private:
    std::filesystem::path folder;
};

}  // namespace norvane
