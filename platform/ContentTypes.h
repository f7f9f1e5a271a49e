#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// The system's database of content types.
class ContentTypes {
public:
    virtual ~ContentTypes() = default;
    // The MIME type the database names for a file name by its extension alone;
    // nothing when it does not know the extension.
    [[nodiscard]] virtual std::optional<std::string> mimeTypeForFileName(std::string_view fileName) const = 0;
};

}  // namespace norvane
