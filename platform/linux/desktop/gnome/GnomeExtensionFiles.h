#pragma once
// Our GNOME Shell extension as files: the copy the application carries (one
// build for GNOME 45 and later, one for 43 and 44) and the user's installed
// copy under $XDG_DATA_HOME/gnome-shell/extensions/<uuid>/.
//
// Installing replaces the user's copy whenever it is not exactly ours (the
// same files, byte for byte, and nothing else): any program of the user can
// write there, and a version number proves nothing. Never half: the new folder is written beside it and swapped in
// with one rename. Every folder on the way is opened without following a
// link and must belong to this user; a link or another user's folder planted
// there is left alone and the installation refused.
#include <filesystem>
#include <optional>
#include <string>

namespace norvane {

class GnomeExtensionFiles {
public:
    static constexpr const char* uuid = "norvane@wrenfield.com";

    // `bundle` holds modules/ and imports/ (each extension.js and
    // metadata.json); `extensionsFolder` is where the Shell looks for the
    // user's extensions.
    GnomeExtensionFiles(std::filesystem::path bundle, std::filesystem::path extensionsFolder);
    // The application's bundle and $XDG_DATA_HOME/gnome-shell/extensions.
    static GnomeExtensionFiles forUser();

    // The build that serves this Shell version ("43.9", "46.2"): nothing for
    // one older than 43.
    [[nodiscard]] std::optional<std::filesystem::path> buildFor(const std::string& shellVersion) const;

    struct Installation {
        bool installed = false;  // the user's copy is exactly ours
        bool changed = false;    // written now (it was missing or not ours)
        std::string error;       // why it could not be installed
    };
    // Installs or updates the user's copy for this Shell version.
    Installation install(const std::string& shellVersion) const;
    // The version of the user's copy; nothing when there is none.
    [[nodiscard]] std::optional<long> installedVersion() const;
    // Whether the user's copy is exactly this build's files and no others.
    [[nodiscard]] bool installedMatches(const std::filesystem::path& build) const;

    // The "version" of a metadata.json's text; nothing when it has none.
    static std::optional<long> metadataVersion(const std::string& text);

private:
    std::filesystem::path bundle;
    std::filesystem::path extensions;
};

}  // namespace norvane
