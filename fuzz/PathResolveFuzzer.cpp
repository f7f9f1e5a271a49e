// No request path resolves to a file outside the served folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/shell/WebSchemeHandler.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        const auto base = fs::temp_directory_path() / ("norvane-fuzz-" + std::to_string(getpid()));
        fs::create_directories(base / "web" / "sub");
        std::ofstream(base / "web" / "index.html") << "i";
        std::ofstream(base / "web" / "sub" / "a.js") << "a";
        std::ofstream(base / "secret.txt") << "s";
        return base / "web";
    }();
    static const norvane::WebSchemeHandler handler(root, nullptr);
    const std::string path(reinterpret_cast<const char*>(data), size);
    const auto file = handler.resolve(path);
    if (!file) return 0;
    const auto text = file->string();
    const auto rootText = root.string();
    if (text != rootText && text.rfind(rootText + "/", 0) != 0) std::abort();
    if (text.find("/../") != std::string::npos || text.find("/./") != std::string::npos) std::abort();
    return 0;
}
