// The shield on the real X server (Xvfb, openbox): it stays above windows the
// window manager does not manage.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/blocking/DesktopBlocker.h"
#include "tests/e2e/blocking/DesktopHarness.h"
// Last: Xlib's macros (None, Bool, Status) would rename words of the others.
#include <X11/Xutil.h>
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

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};
void PrintTo(const Geometry& g, std::ostream* out) { *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y; }

// Where the window is on the root window, and how big.
Geometry placeOf(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(xdisplay(), window, &attributes)) return {};
    Window child = 0;
    Geometry out{0, 0, attributes.width, attributes.height};
    XTranslateCoordinates(xdisplay(), window, DefaultRootWindow(xdisplay()), 0, 0, &out.x, &out.y, &child);
    return out;
}

Geometry monitorOf(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.width, area.height};
}

// Every window's largest size, as the window manager is asked to respect it.
bool sizeIsPinned(Window window) {
    XSizeHints hints{};
    long supplied = 0;
    return XGetWMNormalHints(xdisplay(), window, &hints, &supplied) && (hints.flags & PMaxSize) != 0;
}

TEST_F(ShieldE2ETest, EachPanelCoversItsWholeMonitorAndMayBeSizedToIt) {
    const Window shield = shieldOverWriter();
    ASSERT_NE(shield, 0u);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    EXPECT_TRUE(waitFor([&] { return placeOf(shield) == monitorOf(monitor); }))
        << ::testing::PrintToString(placeOf(shield)) << " on " << ::testing::PrintToString(monitorOf(monitor));
    // A pinned size keeps a window manager from following the monitor.
    EXPECT_FALSE(sizeIsPinned(shield));
}

// Monitors that change while the shield shows need an X server whose outputs
// change mode and place: Xorg with the dummy driver
// (tests/e2e/run-under-xorg-dummy.sh). Xvfb's single output cannot.
class MonitorsE2ETest : public ShieldE2ETest {
protected:
    void SetUp() override {
        if (output("xrandr | grep -c '^DUMMY[01] connected [0-9p]'").value_or("") != "2")
            GTEST_SKIP() << "needs two RandR outputs that can change (run-under-xorg-dummy.sh)";
        ShieldE2ETest::SetUp();
    }
    void TearDown() override {
        output("xrandr --output DUMMY0 --mode 1280x800 --pos 0x0 --output DUMMY1 --mode 1024x768 --pos 1280x0");
    }
    // The shield's panel whose middle lies on the monitor at that point.
    static Window panelAt(int x, int y) {
        for (auto panel : DesktopBlocker::shieldWindows()) {
            const auto place = placeOf(panel);
            if (x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height) return panel;
        }
        return 0;
    }
};

TEST_F(MonitorsE2ETest, PanelsFollowTheirMonitorsNewModeAndPlace) {
    ASSERT_NE(shieldOverWriter(), 0u);
    Window left = 0, right = 0;
    ASSERT_TRUE(waitFor([&] { return (left = panelAt(10, 10)) && (right = panelAt(1290, 10)) && left != right; }))
        << DesktopBlocker::shieldWindows().size() << " panels";
    EXPECT_TRUE(waitFor([&] { return placeOf(left) == Geometry{0, 0, 1280, 800}; })) << ::testing::PrintToString(placeOf(left));
    EXPECT_TRUE(waitFor([&] { return placeOf(right) == Geometry{1280, 0, 1024, 768}; }));

    // The left monitor takes a smaller mode and the right one moves up to it.
    output("xrandr --output DUMMY0 --mode 1024x768 --output DUMMY1 --pos 1024x0");
    EXPECT_TRUE(waitFor([&] { return placeOf(left) == Geometry{0, 0, 1024, 768}; }))
        << "left panel: " << ::testing::PrintToString(placeOf(left));
    EXPECT_TRUE(waitFor([&] { return placeOf(right) == Geometry{1024, 0, 1024, 768}; }))
        << "right panel: " << ::testing::PrintToString(placeOf(right));
    // And a larger one again.
    output("xrandr --output DUMMY0 --mode 1280x1024 --output DUMMY1 --pos 1280x0");
    EXPECT_TRUE(waitFor([&] { return placeOf(left) == Geometry{0, 0, 1280, 1024}; }))
        << "left panel: " << ::testing::PrintToString(placeOf(left));
}

// Whether the window that _NET_SUPPORTING_WM_CHECK names exists.
bool windowManagerRuns() {
    const auto check = output("xprop -root _NET_SUPPORTING_WM_CHECK");
    const auto at = check ? check->find("window id # ") : std::string::npos;
    return at != std::string::npos && output("xprop -id " + check->substr(at + 12) + " _NET_WM_NAME").has_value();
}

// The _NET_WM_STATE atoms of a window, by name.
std::string states(Window window) { return output("xprop -id " + std::to_string(window) + " _NET_WM_STATE").value_or(""); }

TEST_F(ShieldE2ETest, AWindowManagerThatCrashedAndRestartedFindsTheShieldInFrontAgain) {
    const Window shield = shieldOverWriter();
    ASSERT_NE(shield, 0u);
    ASSERT_TRUE(waitFor([&] { return desktop.shieldHasKeyboard(); }, 10));
    // Only this display's manager: other tests run their own beside this one.
    output("for p in $(pgrep -x openbox); do tr '\\0' '\\n' < /proc/$p/environ | grep -qx \"DISPLAY=$DISPLAY\" && "
           "kill -KILL $p; done; true");
    // The property stays behind, naming a window that is gone with its maker.
    ASSERT_TRUE(waitFor([] { return !windowManagerRuns(); })) << "openbox did not go";
    // Without a manager, a window of ours is raised over the shield.
    const Window other = gdk_x11_window_get_xid(gtk_widget_get_window(desktop.ours));
    XRaiseWindow(xdisplay(), other);
    XSync(xdisplay(), False);
    // Left running for the tests after this one.
    start({"openbox", "--sm-disable"});
    ASSERT_TRUE(waitFor([] { return windowManagerRuns(); })) << "openbox did not start again";
    EXPECT_TRUE(waitFor([&] {
        const auto state = states(shield);
        return state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos &&
               state.find("_NET_WM_STATE_ABOVE") != std::string::npos;
    })) << states(shield);
    EXPECT_TRUE(waitFor([&] { return stackedAbove(topLevel(shield), topLevel(other)); })) << "the shield is not in front";
    EXPECT_TRUE(waitFor([&] { return desktop.shieldHasKeyboard(); })) << "the shield lost the keyboard";
    // The workspace noticed too (the new manager's check window may have the old one's id).
    EXPECT_TRUE(waitFor([&] {
        const auto lines = desktop.log.messages();
        return std::find(lines.begin(), lines.end(), "a window manager started: looking at the front window again") !=
               lines.end();
    })) << "the workspace did not notice the new window manager";
}

}  // namespace
}  // namespace norvane::e2e
