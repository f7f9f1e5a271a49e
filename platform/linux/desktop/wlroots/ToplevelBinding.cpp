/*
 * Matches a toplevel to a view by focus first, and failing that by an app id that is unique on
 * both sides. The result points into the caller's views and lives no longer than they do.
 */
#include "platform/linux/desktop/wlroots/ToplevelBinding.h"

#include <algorithm>

namespace norvane {

const sway::TreeWindow* boundView(const Toplevel& toplevel, const std::vector<const Toplevel*>& all,
                                  const std::vector<sway::TreeWindow>& views, const std::set<int64_t>& taken) {
    // Two absent app ids would compare equal below and match a nameless toplevel to a nameless
    // view.
    if (!toplevel.appId) return nullptr;
    const auto sameAppId = [&](const sway::TreeWindow& view) { return view.toplevelAppId() == toplevel.appId; };
    if (toplevel.activated) {
        const auto focused = std::find_if(views.begin(), views.end(), [](const auto& view) { return view.focused; });
        // Focus elsewhere (a shield, or a view of another app id) binds nothing.
        if (focused != views.end() && sameAppId(*focused) && !taken.contains(focused->id)) return &*focused;
    }
    const auto toplevels = std::count_if(all.begin(), all.end(), [&](const Toplevel* other) {
        return other->appId == toplevel.appId;
    });
    // Taken views are counted too: with two views of one app id, binding the first does not make
    // the second unique.
    const auto matching = std::count_if(views.begin(), views.end(), sameAppId);
    if (toplevels != 1 || matching != 1) return nullptr;
    const auto only = std::find_if(views.begin(), views.end(), sameAppId);
    return taken.contains(only->id) ? nullptr : &*only;
}

}  // namespace norvane
