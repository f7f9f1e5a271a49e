#include "app/blocking/Shield.h"

#include <algorithm>

namespace norvane {

Shield::Shield(ShieldScreens& screens, MainLoop& loop) : screens(screens), loop(loop) {
    screens.onScreensChange = [weak = std::weak_ptr<Shield*>(self)] {
        if (auto shield = weak.lock()) (*shield)->screensChanged();
    };
}

Shield::~Shield() {
    screens.onScreensChange = nullptr;
    for (auto& panel : panels) panel->orderOut();
}

Screen Shield::keyScreen(const std::vector<Screen>& list) const {
    const auto main = screens.mainScreen();
    const bool mainListed = main && std::find(list.begin(), list.end(), *main) != list.end();
    return mainListed ? *main : list.front();
}

std::unique_ptr<ShieldPanel> Shield::makeMainPanel(const Screen& screen) {
    auto panel = screens.makePanel(screen, palette, mainView->content());
    if (!panel) return nullptr;
    mainPanel = panel.get();
    // Panels may outlive the shield (retired ones wait for a later turn), so
    // their callbacks hold it weakly.
    const std::weak_ptr<Shield*> weak = self;
    panel->onPress = [weak, shown = generation](size_t index) {
        if (auto shield = weak.lock()) (*shield)->press(shown, index);
    };
    // Escape runs the first primary action directly, without its confirmation.
    if (escapeAction) {
        panel->onEscape = [weak, shown = generation] {
            if (auto shield = weak.lock()) (*shield)->escape(shown);
        };
    }
    panel->orderFront(/*makeKey=*/true);
    return panel;
}

std::unique_ptr<ShieldPanel> Shield::makeBackgroundPanel(const Screen& screen) {
    auto panel = screens.makePanel(screen, palette, ShieldView(std::nullopt, {}).content());
    if (panel) panel->orderFront(/*makeKey=*/false);
    return panel;
}

void Shield::show(std::optional<std::string> appId, const std::string& title, std::vector<Action> actions) {
    hide();
    coveredApp = std::move(appId);
    const auto list = screens.screens();
    if (list.empty()) return;
    const Screen main = keyScreen(list);

    ++generation;
    const auto primary = std::find_if(actions.begin(), actions.end(), [](const Action& a) { return a.primary; });
    if (primary != actions.end()) escapeAction = primary->run;
    mainView.emplace(title, std::move(actions));
    for (const auto& screen : list) {
        auto panel = screen == main && !mainPanel ? makeMainPanel(screen) : makeBackgroundPanel(screen);
        if (!panel) continue;
        panels.push_back(std::move(panel));
        panelScreens.push_back(screen);
    }
}

void Shield::hide() {
    for (auto& panel : panels) panel->orderOut();
    coveredApp.reset();
    mainView.reset();
    mainPanel = nullptr;
    escapeAction = nullptr;
    ++generation;
    panelScreens.clear();
    retire(std::move(panels));
    panels.clear();
}

void Shield::retire(std::vector<std::unique_ptr<ShieldPanel>> gone) {
    if (gone.empty()) return;
    // A panel may be calling us from its own button: release it on a later turn.
    auto retired = std::make_shared<std::vector<std::unique_ptr<ShieldPanel>>>(std::move(gone));
    loop.post([retired] { retired->clear(); });
}

void Shield::screensChanged() {
    if (!mainView) return;  // hidden
    const auto list = screens.screens();
    std::vector<std::unique_ptr<ShieldPanel>> kept;
    std::vector<Screen> keptScreens;
    std::vector<std::unique_ptr<ShieldPanel>> gone;
    bool mainKept = false;
    // Panels of screens that are still there stay as they are (the main one
    // keeps its confirmation step); the others go.
    for (size_t i = 0; i < panels.size(); ++i) {
        const auto still = std::find(list.begin(), list.end(), panelScreens[i]);
        if (still == list.end()) {
            panels[i]->orderOut();
            gone.push_back(std::move(panels[i]));
            continue;
        }
        if (panels[i].get() == mainPanel) mainKept = true;
        kept.push_back(std::move(panels[i]));
        keptScreens.push_back(panelScreens[i]);
    }
    if (!mainKept) mainPanel = nullptr;
    retire(std::move(gone));
    panels.clear();
    panelScreens.clear();
    if (list.empty()) {
        mainPanel = nullptr;
        retire(std::move(kept));
        return;  // nothing to cover; the next screen to come gets the panels
    }
    const Screen main = keyScreen(list);
    for (const auto& screen : list) {
        const auto have = std::find(keptScreens.begin(), keptScreens.end(), screen);
        std::unique_ptr<ShieldPanel> panel;
        if (have != keptScreens.end()) {
            panel = std::move(kept[static_cast<size_t>(have - keptScreens.begin())]);
            // The heading moves to the new main screen when the old one left.
            if (!mainPanel && screen == main) {
                std::vector<std::unique_ptr<ShieldPanel>> background;
                background.push_back(std::move(panel));
                background.front()->orderOut();
                retire(std::move(background));
                panel = makeMainPanel(screen);
            }
        } else {
            panel = !mainPanel && screen == main ? makeMainPanel(screen) : makeBackgroundPanel(screen);
        }
        if (!panel) continue;
        panels.push_back(std::move(panel));
        panelScreens.push_back(screen);
    }
}

void Shield::press(uint64_t shown, size_t index) {
    if (shown != generation || !mainView) return;
    mainView->press(index, [](std::function<void()> run) {
        if (run) run();
    });
    // The action may have hidden or replaced the shield; redraw only our own view.
    if (shown == generation && mainView && mainPanel) mainPanel->setContent(mainView->content());
}

void Shield::escape(uint64_t shown) {
    if (shown != generation) return;
    auto run = escapeAction;  // a copy: the action may hide the shield
    if (run) run();
}

}  // namespace norvane
