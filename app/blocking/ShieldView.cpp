#include "app/blocking/ShieldView.h"

namespace norvane {

const ShieldAction* ShieldView::confirming() const {
    if (!askingIndex || *askingIndex >= actions.size()) return nullptr;
    const auto& action = actions[*askingIndex];
    return action.confirm ? &action : nullptr;
}

ShieldContent ShieldView::content() const {
    ShieldContent out;
    if (!title) return out;  // a secondary screen: background only
    if (const auto* action = confirming()) {
        out.heading = action->confirm->question;
        out.buttons = {{action->confirm->button, true}, {"Cancel", false}};
        return out;
    }
    out.heading = title;
    for (const auto& action : actions) out.buttons.push_back({action.title, action.primary});
    return out;
}

void ShieldView::press(size_t index, const std::function<void(std::function<void()>)>& run) {
    if (!title) return;
    if (const auto* action = confirming()) {
        if (index == 0) return run(action->run);  // the confirming button; `asking` stays
        if (index == 1) askingIndex.reset();      // "Cancel": back to the normal step
        return;
    }
    if (index >= actions.size()) return;
    if (actions[index].confirm) {
        askingIndex = index;
        return;
    }
    run(actions[index].run);
}

}  // namespace norvane
