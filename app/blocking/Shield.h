#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "app/blocking/ShieldView.h"
#include "platform/MainLoop.h"
#include "platform/ShieldPanels.h"

namespace norvane {

// Covers every connected screen with a panel; the main screen's panel shows a
// heading and the caller's actions. It decides nothing: the caller supplies the
// texts and actions and hides it again.
class Shield {
public:
    using Action = ShieldAction;

    // The panels' colours, light and dark (8-bit sRGB, opaque).
    static constexpr ShieldPalette palette{
        .background = {{244, 241, 232}, {13, 26, 21}},
        .text = {{19, 34, 27}, {238, 245, 239}},
        .secondaryFill = {{235, 230, 216}, {27, 48, 40}},
        .accentFill = {{255, 194, 31}, {255, 194, 31}},
        .accentText = {{29, 21, 3}, {29, 21, 3}},
    };

    // Takes the screens' change callback: a screen connected while the shield
    // shows gets a background panel, one disconnected loses its panel, and the
    // heading moves to the new main screen when its own screen left.
    Shield(ShieldScreens& screens, MainLoop& loop);
    ~Shield();
    Shield(const Shield&) = delete;
    Shield& operator=(const Shield&) = delete;

    // Replaces whatever is shown with fresh panels, one per screen in screen
    // order; heading and actions go on the main screen (the first one when
    // there is no main screen). With no screens only `appId` is recorded.
    void show(std::optional<std::string> appId, const std::string& title, std::vector<Action> actions);
    // Removes all panels; harmless when nothing is shown.
    void hide();

    [[nodiscard]] bool isShown() const { return !panels.empty(); }
    [[nodiscard]] const std::vector<std::unique_ptr<ShieldPanel>>& shownPanels() const { return panels; }
    // The application covered; absent while hidden and over a website.
    [[nodiscard]] const std::optional<std::string>& appId() const { return coveredApp; }

private:
    [[nodiscard]] Screen keyScreen(const std::vector<Screen>& list) const;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makeMainPanel(const Screen& screen);
    [[nodiscard]] std::unique_ptr<ShieldPanel> makeBackgroundPanel(const Screen& screen);
    void retire(std::vector<std::unique_ptr<ShieldPanel>> gone);
    void screensChanged();
    void press(uint64_t shown, size_t index);
    void escape(uint64_t shown);

    ShieldScreens& screens;
    MainLoop& loop;
    std::vector<std::unique_ptr<ShieldPanel>> panels;
    std::vector<Screen> panelScreens;  // the screen of each panel
    std::optional<std::string> coveredApp;
    std::optional<ShieldView> mainView;
    ShieldPanel* mainPanel = nullptr;
    std::function<void()> escapeAction;
    uint64_t generation = 0;  // which show() the panels' callbacks belong to
    // What the panels' callbacks hold: gone with the shield.
    std::shared_ptr<Shield*> self = std::make_shared<Shield*>(this);
};

}  // namespace norvane
