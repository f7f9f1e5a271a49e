/*
 * Maps a file name to a MIME type through GIO, giving nothing when there is no usable answer.
 */
#include "platform/linux/shell/GioContentTypes.h"

#include <gio/gio.h>

#include "platform/linux/system/GObjectPtr.h"

namespace norvane {

std::optional<std::string> GioContentTypes::mimeTypeForFileName(std::string_view fileName) const {
    const std::string name(fileName);
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    // An uncertain guess is dropped like an unknown type, so callers never receive a mere
    // possibility.
    if (!type || uncertain || g_content_type_is_unknown(type.get())) return std::nullopt;
    GCharPtr mime(g_content_type_get_mime_type(type.get()));
    if (!mime) return std::nullopt;
    return std::string(mime.get());
}

}  // namespace norvane
