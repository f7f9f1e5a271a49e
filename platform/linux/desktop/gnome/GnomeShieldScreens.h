#pragma once
// Shield panels drawn by our extension inside GNOME Shell, one per monitor:
// GNOME lets no client keep a window above the others, so the Shell draws
// them itself (the same heading, buttons and palette as the GTK panels). The
// main monitor's panel takes all input (a modal grab) while it shows.
// Presses and Escape come back as signals from the Shell (GnomeShellBus
// checks who sent them) addressed to this connection only, and the Shell
// takes a panel down by itself when the program that showed it ends. When
// the Shell restarts, the panels shown are shown again in the new one.
#include <map>
#include <memory>
#include <optional>

#include "platform/ShieldPanels.h"
#include "platform/linux/desktop/gnome/GnomeShellBus.h"

namespace norvane {

class GnomeShieldPanel;

class GnomeShieldScreens final : public ShieldScreens {
public:
    explicit GnomeShieldScreens(std::shared_ptr<GnomeShellBus> bus);
    ~GnomeShieldScreens() override;
    GnomeShieldScreens(const GnomeShieldScreens&) = delete;
    GnomeShieldScreens& operator=(const GnomeShieldScreens&) = delete;

    // The Shell's monitors in its order; an id stays while its monitor does.
    [[nodiscard]] std::vector<Screen> screens() const override;
    // The Shell's primary monitor.
    [[nodiscard]] std::optional<Screen> mainScreen() const override;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makePanel(const Screen& screen, const ShieldPalette& palette,
                                                         const ShieldContent& content) override;

private:
    friend class GnomeShieldPanel;
    void signal(const std::string& name, GVariant* parameters);
    void shellChanged();
    // The Shell's monitors, asked once and again only when they change.
    [[nodiscard]] const std::pair<std::vector<Screen>, int>& monitors() const;

    std::shared_ptr<GnomeShellBus> bus;
    unsigned token = 0;
    uint32_t nextPanel = 1;
    std::map<uint32_t, GnomeShieldPanel*> panels;  // the live panels by their id at the Shell
    mutable std::optional<std::pair<std::vector<Screen>, int>> knownMonitors;
};

}  // namespace norvane
