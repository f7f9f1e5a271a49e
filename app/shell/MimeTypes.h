#pragma once
#include <string>
#include <string_view>
#include "platform/ContentTypes.h"

namespace norvane {

// The MIME type to serve a file with: the system database's answer, else our
// table of web file types, else "application/octet-stream".
std::string mimeTypeForFile(std::string_view fileName, const ContentTypes* database);

}  // namespace norvane
