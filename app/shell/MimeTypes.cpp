#include "app/shell/MimeTypes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace norvane {
namespace {

// Web file types for machines whose content-type database is missing or thin.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> webTypes{{
    {"avif", "image/avif"},       {"css", "text/css"},
    {"gif", "image/gif"},         {"htm", "text/html"},
    {"html", "text/html"},        {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},
    {"js", "text/javascript"},    {"json", "application/json"},
    {"map", "application/json"},  {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},
    {"otf", "font/otf"},          {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"ttf", "font/ttf"},
    {"txt", "text/plain"},        {"wasm", "application/wasm"},
    {"wav", "audio/wav"},         {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},       {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"xml", "application/xml"},
    {"pdf", "application/pdf"},
}};

std::string lowercase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string mimeTypeForFile(std::string_view fileName, const ContentTypes* database) {
    const auto slash = fileName.rfind('/');
    const auto name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    if (database)
        if (auto known = database->mimeTypeForFileName(name)) return *known;
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        const auto extension = lowercase(name.substr(dot + 1));
        for (const auto& [ext, type] : webTypes)
            if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace norvane
