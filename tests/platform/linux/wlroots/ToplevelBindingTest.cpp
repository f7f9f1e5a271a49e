#include "platform/linux/desktop/wlroots/ToplevelBinding.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

sway::TreeWindow view(int64_t id, int pid, std::string appId, std::string title, bool focused = false) {
    sway::TreeWindow out;
    out.id = id;
    out.processId = pid;
    out.appId = std::move(appId);
    out.title = std::move(title);
    out.focused = focused;
    return out;
}

Toplevel toplevel(uint64_t key, std::string appId, std::string title, bool activated = false) {
    Toplevel out;
    out.key = key;
    out.title = std::move(title);
    out.appId = std::move(appId);
    out.activated = activated;
    return out;
}

TEST(ToplevelBindingTest, AToplevelIsBoundOnlyOnWhatSwayTellsOfIt) {
    // The impostor (pid 66, view 2) copies our app id and our title, and its
    // view is listed first, as the scratchpad's are.
    const auto impostorView = view(2, 66, "com.wrenfield.app", "Norvane main");
    const auto ourView = view(5, 10, "com.wrenfield.app", "Norvane main");
    const auto ourViewFocused = view(5, 10, "com.wrenfield.app", "Norvane main", true);
    const auto toolView = view(7, 20, "org.example.Tool", "Tool");
    const auto toolViewFocused = view(7, 20, "org.example.Tool", "Tool", true);
    const struct {
        const char* what;
        std::vector<Toplevel> toplevels;  // the first is the one asked about
        std::vector<sway::TreeWindow> views;
        std::set<int64_t> taken;
        int64_t expected;  // the bound view; 0 for none
    } cases[] = {
        {"same app id and title, not activated: neither title nor order binds",
         {toplevel(1, "com.wrenfield.app", "Norvane main"), toplevel(2, "com.wrenfield.app", "Norvane main")},
         {impostorView, ourView, toolViewFocused}, {}, 0},
        {"same app id, the activated one is sway's focused view",
         {toplevel(1, "com.wrenfield.app", "Norvane main", true), toplevel(2, "com.wrenfield.app", "Norvane main")},
         {impostorView, ourViewFocused}, {}, 5},
        {"activated, but sway's focus is on another app id's view",
         {toplevel(1, "com.wrenfield.app", "Norvane main", true), toplevel(2, "com.wrenfield.app", "Norvane main")},
         {impostorView, ourView, toolViewFocused}, {}, 0},
        {"activated, the focused view already bound to another toplevel",
         {toplevel(1, "com.wrenfield.app", "x", true), toplevel(2, "com.wrenfield.app", "y")},
         {impostorView, ourViewFocused}, {5}, 0},
        {"one toplevel and one view of the app id: 1:1",
         {toplevel(3, "org.example.Tool", "Tool"), toplevel(1, "com.wrenfield.app", "Norvane main")},
         {ourViewFocused, toolView}, {}, 7},
        {"one toplevel, two views of its app id (one not yet listed)",
         {toplevel(1, "com.wrenfield.app", "Norvane main")}, {impostorView, ourView}, {}, 0},
        {"two toplevels, one view of their app id",
         {toplevel(1, "com.wrenfield.app", "a"), toplevel(2, "com.wrenfield.app", "b")}, {ourView}, {}, 0},
        {"1:1 but the view is bound to another toplevel already",
         {toplevel(3, "org.example.Tool", "Tool")}, {toolView}, {7}, 0},
        {"no view of its app id", {toplevel(3, "org.example.Tool", "Tool", true)}, {ourViewFocused}, {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<const Toplevel*> all;
        for (const auto& t : c.toplevels) all.push_back(&t);
        const auto* bound = boundView(c.toplevels.front(), all, c.views, c.taken);
        EXPECT_EQ(bound ? bound->id : 0, c.expected) << c.what;
    }
}

TEST(ToplevelBindingTest, AToplevelWithoutAnAppIdIsNeverBound) {
    Toplevel bare;
    bare.key = 1;
    bare.activated = true;
    sway::TreeWindow xwayland;  // neither app id nor class
    xwayland.id = 4;
    xwayland.processId = 30;
    xwayland.focused = true;
    const std::vector<sway::TreeWindow> views{xwayland};
    EXPECT_EQ(boundView(bare, {&bare}, views, {}), nullptr);
}

}  // namespace
}  // namespace norvane
