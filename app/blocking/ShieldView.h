#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/ShieldPanels.h"

namespace norvane {

// A shield button: its label, its look, an optional confirmation step, and
// what it does.
struct ShieldAction {
    struct Confirm {
        std::string question;  // shown as the heading while asking
        std::string button;    // label of the confirming button
    };
    std::string title;
    bool primary = false;  // accent colours; the first primary one is also the Escape action
    std::optional<Confirm> confirm;
    std::function<void()> run;
};

// What the main screen's panel shows: the heading over the buttons, moving
// between the normal step and an action's confirmation step. Panels of the
// other screens have no title and no actions.
class ShieldView {
public:
    ShieldView(std::optional<std::string> title, std::vector<ShieldAction> actions)
        : title(std::move(title)), actions(std::move(actions)) {}

    [[nodiscard]] ShieldContent content() const;
    // The button at `index` of content() was pressed. Runs an action by calling
    // `run` with a copy of its callback, so the callback may drop this view.
    void press(size_t index, const std::function<void(std::function<void()>)>& run);
    [[nodiscard]] std::optional<size_t> asking() const { return askingIndex; }

private:
    [[nodiscard]] const ShieldAction* confirming() const;

    std::optional<std::string> title;
    std::vector<ShieldAction> actions;
    std::optional<size_t> askingIndex;
};

}  // namespace norvane
