#pragma once
// A picture of KWin's whole workspace (every output) through its ScreenShot2
// D-Bus interface (allowed to any client by KWIN_SCREENSHOT_NO_PERMISSION_CHECKS).
#include <filesystem>
#include <string>

namespace norvane::e2e {

// Saves <folder>/<name>.png; whether it could.
bool kwinScreenshot(const std::filesystem::path& folder, const std::string& name);

}  // namespace norvane::e2e
