#pragma once
#include <filesystem>

namespace norvane {

// The application's resources: ../share/norvane/ beside its executable, the
// same in the build tree and when installed.
std::filesystem::path resourcesFolder();

}  // namespace norvane
