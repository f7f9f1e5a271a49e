#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace norvane {

// The name browsers know the companion's host by, and the companion's fixed
// extension ids: Chromium's (from the public key in its manifest) and
// Firefox's (its gecko id).
inline constexpr const char* companionHostName = "com.wrenfield.norvane";
inline constexpr const char* chromiumCompanionId = "lapcgpkangbanbnmoofnhclfnongmipe";
inline constexpr const char* firefoxCompanionId = "companion@wrenfield.app";

// Where the browsers of one user look for native-messaging hosts, for the
// browsers this user has run (their profile folder exists): Chromium, Google
// Chrome (and its beta), Brave, Microsoft Edge and Vivaldi under the XDG
// configuration folder, Firefox under ~/.mozilla.
struct NativeHostFolder {
    std::filesystem::path folder;
    bool firefox = false;  // Firefox's manifest names extensions, not origins
};
std::vector<NativeHostFolder> nativeHostFolders(const std::filesystem::path& home,
                                                const std::optional<std::filesystem::path>& configHome);

// The manifest text for the host at `host` (an absolute path).
std::string nativeHostManifest(const std::filesystem::path& host, bool firefox);

// Writes the host's manifest into each folder, replacing the file whole (a
// temporary file renamed over it) and only when its text changed. Answers
// the manifests it wrote; a folder it cannot write is logged and passed over.
std::vector<std::filesystem::path> installNativeHostManifests(const std::vector<NativeHostFolder>& folders,
                                                              const std::filesystem::path& host, LogSink& log);

// The host installed beside the running program, when it is there.
std::optional<std::filesystem::path> installedBrowserHost();

}  // namespace norvane
