#pragma once
#include <unistd.h>

#include <filesystem>

#include "platform/linux/webfilter/FileFilterPreferences.h"
#include "platform/linux/webfilter/ManifestPackagedFilter.h"
#include "platform/linux/webfilter/PolkitApprovalSettings.h"
#include "platform/linux/webfilter/PolkitFilterActivation.h"
#include "platform/linux/webfilter/UnixIpcClient.h"

namespace norvane {

// The Linux back end of the web filter control, for the filter packaged in
// `folder` and this process's user: what the application hands its
// WebFilterController.
struct WebFilterBackEnd {
    explicit WebFilterBackEnd(MainLoop& loop,
                              const std::filesystem::path& folder = ManifestPackagedFilter::applicationFilterFolder())
        : package(folder), preferences(loop, package.configurationFolder(), getuid()), activation(loop, package) {}

    ManifestPackagedFilter package;
    FileFilterPreferences preferences;
    PolkitFilterActivation activation;
    PolkitApprovalSettings approval;
    UnixIpcClient ipc;
};

}  // namespace norvane
