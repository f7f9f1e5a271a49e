/*
 * Reads and writes the user's own autostart entry as a GLib key file. Reading folds the entry's
 * two switches into one answer, or none when the file does not load. Writing builds a whole new
 * entry in memory, its Exec line quoted from the program path, and replaces the file with it. Both
 * use the path fixed at construction; an empty one gives no choice on reading and an error on
 * writing.
 */
#include "platform/linux/shell/XdgAutostart.h"

#include <glib.h>

#include <system_error>

#include "platform/linux/system/XdgFolders.h"

namespace norvane {

XdgAutostart::XdgAutostart(std::filesystem::path file, std::filesystem::path program)
    : file(std::move(file)), program(std::move(program)) {}

XdgAutostart XdgAutostart::forThisUser() {
    const auto config = baseDirectory("XDG_CONFIG_HOME", ".config");
    std::error_code error;
    // The link names the running binary, so the entry starts this same program wherever it is
    // installed. If it cannot be read, the bare name leaves the search to PATH.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = "norvane";
    return XdgAutostart(config.empty() ? std::filesystem::path() : config / "autostart" / fileName, self);
}

std::optional<bool> XdgAutostart::userChoice() const {
    if (file.empty()) return std::nullopt;
    GKeyFile* entry = g_key_file_new();
    std::optional<bool> choice;
    if (g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // Either key switches it off; an entry with neither is on.
        GError* error = nullptr;
        const gboolean hidden = g_key_file_get_boolean(entry, "Desktop Entry", "Hidden", &error);
        const bool isHidden = !error && hidden;
        g_clear_error(&error);
        const gboolean enabled = g_key_file_get_boolean(entry, "Desktop Entry", "X-GNOME-Autostart-enabled", &error);
        // A missing or malformed key also returns FALSE, so the value counts only when no error
        // was set: an entry without this key stays on.
        const bool isDisabled = !error && !enabled;
        g_clear_error(&error);
        choice = !isHidden && !isDisabled;
    }
    g_key_file_free(entry);
    return choice;
}

std::string XdgAutostart::quoteArgument(const std::string& argument) {
    // An empty argument is quoted too, or it would vanish from the command line. With a space and
    // a dollar sign, /opt/my $app becomes "/opt/my \$app".
    const bool plain = !argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos;
    if (plain) return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> XdgAutostart::setUserChoice(bool enabled) {
    if (file.empty()) return std::string("no home folder to keep the choice in");
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return "cannot make " + file.parent_path().string() + ": " + error.message();
    // A whole entry either way: the user's file replaces the installed one,
    // and a desktop that reads it must find everything it needs.
    GKeyFile* entry = g_key_file_new();
    const char* group = "Desktop Entry";
    g_key_file_set_string(entry, group, "Type", "Application");
    g_key_file_set_string(entry, group, "Name", "Norvane");
    g_key_file_set_string(entry, group, "Comment", "Reminders and blocking schedules, in the background");
    // Percent signs are field codes in Exec: a literal one is doubled.
    std::string exec;
    // Doubling comes after quoting: /opt/50% is first quoted for its percent sign, then written as
    // "/opt/50%%".
    for (const char c : quoteArgument(program.string())) exec += c == '%' ? std::string("%%") : std::string(1, c);
    g_key_file_set_string(entry, group, "Exec", (exec + " --background").c_str());
    g_key_file_set_string(entry, group, "Icon", "com.wrenfield.app");
    g_key_file_set_boolean(entry, group, "NoDisplay", TRUE);
    g_key_file_set_boolean(entry, group, "Hidden", !enabled);
    g_key_file_set_boolean(entry, group, "X-GNOME-Autostart-enabled", enabled);
    gsize length = 0;
    gchar* text = g_key_file_to_data(entry, &length, nullptr);
    g_key_file_free(entry);
    GError* failure = nullptr;
    // GLib writes a temporary file and renames it over the old one, so a failed write leaves the
    // previous choice intact.
    const bool written = g_file_set_contents(file.c_str(), text, static_cast<gssize>(length), &failure);
    g_free(text);
    if (written) return std::nullopt;
    std::string reason = failure ? failure->message : "cannot write " + file.string();
    g_clear_error(&failure);
    return reason;
}

}  // namespace norvane
