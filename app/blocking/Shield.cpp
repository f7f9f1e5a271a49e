#include "app/blocking/Shield.h"

#include <algorithm>

namespace norvane {

Shield::~Shield() {
    for (auto& panel : panels) panel->orderOut();
}

void Shield::show(std::optional<std::string> appId, const std::string& title, std::vector<Action> actions) {
    hide();
    coveredApp = std::move(appId);
    const auto list = screens.screens();
    if (list.empty()) return;
    const auto main = screens.mainScreen();
    const bool mainListed = main && std::find(list.begin(), list.end(), *main) != list.end();
    const Screen& keyScreen = mainListed ? *main : list.front();

    const auto shown = ++generation;
    std::function<void()> primaryRun;
    const auto primary = std::find_if(actions.begin(), actions.end(), [](const Action& a) { return a.primary; });
    if (primary != actions.end()) primaryRun = primary->run;
    for (const auto& screen : list) {
        const bool isMain = screen == keyScreen && !mainPanel;
        ShieldView view = isMain ? ShieldView(title, std::move(actions)) : ShieldView(std::nullopt, {});
        auto panel = screens.makePanel(screen, palette, view.content());
        if (!panel) continue;
        if (isMain) {
            mainView = std::move(view);
            mainPanel = panel.get();
            panel->onPress = [this, shown](size_t index) { press(shown, index); };
            // Escape runs the first primary action directly, without its confirmation.
            if (primaryRun) {
                escapeAction = primaryRun;
                panel->onEscape = [this, shown] { escape(shown); };
            }
            panel->orderFront(/*makeKey=*/true);
        } else {
            panel->orderFront(/*makeKey=*/false);
        }
        panels.push_back(std::move(panel));
    }
}

void Shield::hide() {
    for (auto& panel : panels) panel->orderOut();
    coveredApp.reset();
    mainView.reset();
    mainPanel = nullptr;
    escapeAction = nullptr;
    ++generation;
    if (panels.empty()) return;
    // A panel may be calling us from its own button: release it on a later turn.
    auto retired = std::make_shared<std::vector<std::unique_ptr<ShieldPanel>>>(std::move(panels));
    panels.clear();
    loop.post([retired] { retired->clear(); });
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
