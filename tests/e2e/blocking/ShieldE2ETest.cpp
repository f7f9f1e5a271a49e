// The shield on the real X server (Xvfb, openbox): it stays above windows the
// window manager does not manage.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/blocking/DesktopBlocker.h"
#include "tests/e2e/blocking/DesktopHarness.h"
// Last: Xlib's macros (None, Bool, Status) would rename words of the others.
#include <gdk/gdkx.h>

namespace norvane::e2e {
namespace {

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The root's children, the bottom one first.
std::vector<Window> rootStack() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(xdisplay(), DefaultRootWindow(xdisplay()), &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        XFree(children);
    }
    return out;
}

// The root's child that holds the window (its frame, for a managed one).
Window topLevel(Window window) {
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(xdisplay(), window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

bool stackedAbove(Window upper, Window lower) {
    const auto stack = rootStack();
    const auto a = std::find(stack.begin(), stack.end(), upper);
    const auto b = std::find(stack.begin(), stack.end(), lower);
    return a != stack.end() && b != stack.end() && a > b;
}

class ShieldE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.workspace) << "no X server";
        ASSERT_TRUE(desktop.bringOursToFront());
    }
    // Blocks the test writer and answers the shield's main window.
    Window shieldOverWriter() {
        desktop.launch("norvane-test-writer", "Writer");
        EXPECT_TRUE(waitFor([&] { return desktop.shieldHeading() == "Test Writer is blocked"; }));
        const auto windows = DesktopBlocker::shieldWindows();
        return windows.empty() ? 0 : windows.front();
    }
    DesktopBlocker desktop;
};

TEST_F(ShieldE2ETest, AnOverrideRedirectWindowIsKeptUnderTheShield) {
    const Window shield = shieldOverWriter();
    ASSERT_NE(shield, 0u);
    const auto cover = std::stoul(desktop.launch("norvane-test-cover", "Cover", {"--override-redirect"}));
    EXPECT_TRUE(waitFor([&] { return stackedAbove(topLevel(shield), cover); })) << "mapped over the shield";
    // It raises itself again: it goes under again.
    XRaiseWindow(xdisplay(), cover);
    XSync(xdisplay(), False);
    EXPECT_TRUE(waitFor([&] { return stackedAbove(topLevel(shield), cover); })) << "raised over the shield";
}

}  // namespace
}  // namespace norvane::e2e
