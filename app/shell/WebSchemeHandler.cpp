#include "app/shell/WebSchemeHandler.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "app/shell/MimeTypes.h"
#include "platform/PercentEncoding.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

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
