#pragma once
// Pictures of KWin's whole workspace (every output side by side) through its
// ScreenShot2 D-Bus interface (open to any client with
// KWIN_SCREENSHOT_NO_PERMISSION_CHECKS).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <string>

namespace norvane::e2e {

// The workspace as KWin shows it now (a new reference), or nothing.
GdkPixbuf* captureWorkspace();
// Whether the pixel shows the shield's background (light or dark appearance).
bool shieldColourAt(GdkPixbuf* image, int x, int y);
// Saves <folder>/<name>.png.
bool savePicture(GdkPixbuf* image, const std::filesystem::path& folder, const std::string& name);

}  // namespace norvane::e2e
