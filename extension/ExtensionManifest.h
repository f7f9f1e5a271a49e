#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Json.h"

namespace norvane {

// The filter's manifest, installed beside its program, the one place that
// names its endpoints; the application reads the same file to find the filter.
//   {"NetworkExtension": {"NEMachServiceName": "<socket path>", ...},
//    "NorvaneWebFilter": {"applicationExecutable": "/usr/bin/norvane",
//                         "configurationFolder": "/var/lib/norvane/webfilter",
//                         "queue": 7300}}
struct ExtensionManifest {
    // The IPC endpoint; nothing when "NetworkExtension" or its
    // "NEMachServiceName" is missing or not text (the filter then cannot report).
    std::optional<std::string> machServiceName;
    // The only executable whose processes may connect. Empty: none may.
    std::string applicationExecutable;
    // Where each user's application saves that user's filter configuration.
    std::string configurationFolder = "/var/lib/norvane/webfilter";
    // The netfilter queue the filter's packet rules feed.
    std::uint16_t queue = 7300;

    // Missing or mistyped entries keep the defaults above.
    static ExtensionManifest fromJson(const Json& manifest);
};

}  // namespace norvane
