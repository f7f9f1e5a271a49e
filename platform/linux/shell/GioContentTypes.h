#pragma once
#include "platform/ContentTypes.h"

namespace norvane {

// GIO's content-type database (shared-mime-info). Guesses from the file name
// only: given the bytes it would sniff unknown extensions as text/plain.
class GioContentTypes final : public ContentTypes {
public:
    [[nodiscard]] std::optional<std::string> mimeTypeForFileName(std::string_view fileName) const override;
};

}  // namespace norvane
