#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/ContentTypes.h"
#include "platform/WebView.h"

namespace norvane {

// Serves the web application's folder under the "capacitor" scheme, like a
// static server with a single-page-application fallback: paths without an
// extension that match no file get the root index.html.
class WebSchemeHandler final : public URLSchemeHandler {
public:
    // `root` is standardised once here; `types` may be null (table only).
    WebSchemeHandler(const std::filesystem::path& root, const ContentTypes* types);

    // Answers the whole request before returning.
    void start(URLSchemeTask& task) override;
    void stop(URLSchemeTask&) override {}

    // The file inside `root` for a request path (escapes decoded once), or
    // nothing: for a path that leaves the root, and for a missing file that has
    // an extension.
    [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view path) const;

    [[nodiscard]] const std::filesystem::path& root() const { return rootFolder; }

private:
    std::filesystem::path rootFolder;
    std::string rootText;
    const ContentTypes* types;
};

}  // namespace norvane
