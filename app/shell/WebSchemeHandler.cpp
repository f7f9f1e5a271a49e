#include "app/shell/WebSchemeHandler.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "app/shell/MimeTypes.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned minimum = 0;
        unsigned value = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { length = 2; minimum = 0x80; value = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { length = 3; minimum = 0x800; value = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { length = 4; minimum = 0x10000; value = c & 0x07; }
        else return false;
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// The extension of the last path component as the system's path-extension rule
// gives it: the text after its last dot, none for dot files or a trailing dot.
bool hasExtension(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

// Reads in one sized read (the file's length known up front) rather than a
// character at a time: large media files are served whole.
std::optional<std::string> readWholeFile(const fs::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) {
        error = std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    const auto size = in.tellg();
    if (size < 0) {
        error = "cannot tell the file's size";
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

WebSchemeHandler::WebSchemeHandler(const fs::path& root, const ContentTypes* types)
    : rootFolder(fs::path(root).lexically_normal()), types(types) {
    rootText = rootFolder.string();
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    rootFolder = rootText;
}

std::optional<fs::path> WebSchemeHandler::resolve(std::string_view requestPath) const {
    const std::string path = percentDecode(requestPath).value_or(std::string(requestPath));
    // A NUL would cut the name short at the file system and name another file.
    if (path.find('\0') != std::string::npos) return std::nullopt;

    std::vector<std::string> candidates;
    if (!path.empty() && path.back() == '/') {
        candidates = {path + "index.html"};
    } else {
        candidates = {path, path + ".html", path + "/index.html"};
    }

    for (const auto& candidate : candidates) {
        // Appending as a path component: a leading "/" does not make it absolute.
        const auto file = fs::path(rootText + "/" + candidate).lexically_normal();
        auto text = file.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        const bool inside = text == rootText || (text.size() > rootText.size() && text.compare(0, rootText.size(), rootText) == 0 &&
                                                 text[rootText.size()] == '/');
        if (!inside) return std::nullopt;
        std::error_code error;
        const auto status = fs::status(text, error);
        if (!error && fs::exists(status) && !fs::is_directory(status)) return fs::path(text);
    }
    if (hasExtension(path)) return std::nullopt;
    return rootFolder / "index.html";
}

void WebSchemeHandler::start(URLSchemeTask& task) {
    const auto url = task.url();
    const auto file = url ? resolve(task.path()) : std::nullopt;
    if (!file) return task.didFail(URLSchemeTask::Failure::fileDoesNotExist, "The file does not exist.");

    std::string error;
    auto bytes = readWholeFile(*file, error);
    if (!bytes) return task.didFail(URLSchemeTask::Failure::readFailed, error);

    URLSchemeTask::Response response;
    response.status = 200;
    response.headers = {
        {"Content-Type", mimeTypeForFile(file->filename().string(), types)},
        {"Content-Length", std::to_string(bytes->size())},
        {"Cache-Control", "no-cache"},
    };
    task.didReceiveResponse(response);
    task.didReceiveData(std::move(*bytes));
    task.didFinish();
}

}  // namespace norvane
