#pragma once
// The copy of our KWin script that one load uses: the bundle's text with a
// first line naming a fresh random token, which the script passes first in
// every call to Norvane. KWin reads a script from a file, so the copy lies in
// Norvane's private runtime folder ($XDG_RUNTIME_DIR/norvane, 0700), readable
// by this user alone, only until KWin has read it.
#include <filesystem>
#include <optional>
#include <string>

namespace norvane {

// 32 hexadecimal digits from the kernel's random source; empty if it fails.
std::string newScriptToken();

// $XDG_RUNTIME_DIR/norvane; nothing when XDG_RUNTIME_DIR is unset or not absolute.
std::optional<std::filesystem::path> defaultScriptFolder();

// Writes <folder>/kwin-script.js (0600; the folder made 0700 and checked to
// be this user's) as `const token = "<token>";` followed by the bundle's
// script. Its path, or nothing with the reason.
std::optional<std::filesystem::path> writeScriptCopy(const std::filesystem::path& folder,
                                                     const std::filesystem::path& bundleScript,
                                                     const std::string& token, std::string& error);

}  // namespace norvane
