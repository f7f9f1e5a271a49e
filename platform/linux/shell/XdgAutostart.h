#pragma once
// The login item as XDG autostart folders carry it: the package
// installs com.wrenfield.app.desktop into the system's autostart folder
// (/etc/xdg/autostart), and a user's file of the same name in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) replaces it for
// that user: Hidden=true switches it off, an entry without it switches it on.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/LoginItem.h"

namespace norvane {

class XdgAutostart final : public LoginItem {
public:
    static constexpr const char* fileName = "com.wrenfield.app.desktop";

    // `file`: the user's entry; `program`: what it starts (with
    // "--background").
    XdgAutostart(std::filesystem::path file, std::filesystem::path program);
    // The user's entry in their configuration folder, starting this program.
    static XdgAutostart forThisUser();

    [[nodiscard]] std::optional<bool> userChoice() const override;
    std::optional<std::string> setUserChoice(bool enabled) override;

    // The Exec line's program, quoted as desktop entries quote arguments
    // when it holds reserved characters.
    static std::string quoteArgument(const std::string& argument);

private:
    std::filesystem::path file;
    std::filesystem::path program;
};

}  // namespace norvane
