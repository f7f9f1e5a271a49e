#pragma once
// Where the page's downloads land: the user's downloads folder, each under
// a name of its own.
#include <filesystem>
#include <string>
#include <variant>

namespace norvane {

// The XDG downloads folder (user-dirs.dirs' XDG_DOWNLOAD_DIR), else
// ~/Downloads; empty without a home folder.
std::filesystem::path userDownloadsFolder();

// A suggested name as a plain file name: the part after the last slash,
// without control characters or a leading dot, at most 200 bytes (cut at a
// character boundary, keeping its extension); "download" when nothing is left.
std::string safeFileName(const std::string& suggested);

// Copies `source` into `folder` (made when missing) as a new file named
// after `suggested`: "name.ext", else "name (2).ext", "name (3).ext", ...
// The file is created exclusively and never through a link, so nothing
// already there, a planted link included, is written over or followed.
// The path saved, or an error text; nothing is left behind on failure.
std::variant<std::filesystem::path, std::string> saveAsNewFile(const std::filesystem::path& folder,
                                                               const std::string& suggested,
                                                               const std::filesystem::path& source);

}  // namespace norvane
