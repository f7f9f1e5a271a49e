#pragma once
// Which sway view (and so which process) a foreign toplevel is. The protocol
// names a toplevel only by what its client chose (app id, title), and sway's
// tree lists views in an order of its own, so neither decides. A toplevel is
// bound to a view only on a fact sway itself gives about that toplevel:
//  - it is the activated toplevel and sway's focused view has its app id
//    (sway has one focused view, and the activated toplevel is that view);
//  - or its app id is carried by exactly one toplevel and exactly one view.
// Anything else leaves it unbound: named by its claim, without a process.
#include <cstdint>
#include <set>
#include <vector>

#include "platform/linux/desktop/wlroots/SwayMessages.h"
#include "platform/linux/desktop/wlroots/ToplevelList.h"

namespace norvane {

// The view `toplevel` is among `views`, or nullptr. `all` is every toplevel
// the compositor lists (`toplevel` among them); `taken` are the views already
// bound to another toplevel, never bound again.
const sway::TreeWindow* boundView(const Toplevel& toplevel, const std::vector<const Toplevel*>& all,
                                  const std::vector<sway::TreeWindow>& views, const std::set<int64_t>& taken);

}  // namespace norvane
