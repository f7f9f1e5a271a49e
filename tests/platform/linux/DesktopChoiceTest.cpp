#include "platform/linux/desktop/DesktopChoice.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(DesktopChoiceTest, OneBackEndIsTheAuthorityForEachSession) {
    const struct {
        const char* what;
        SessionFacts facts;
        DesktopFamily family;
    } cases[] = {
        {"an X11 session", {"x11", "XFCE", false, true}, DesktopFamily::x11},
        {"X11 said, though a Wayland socket is set", {"x11", "", true, true, true}, DesktopFamily::x11},
        {"GNOME on Wayland, XWayland beside it", {"wayland", "GNOME", true, true, false, false, true},
         DesktopFamily::gnome},
        {"Plasma on Wayland", {"wayland", "KDE", true, true, false, true}, DesktopFamily::kwin},
        {"sway", {"wayland", "sway", true, true, true}, DesktopFamily::wlroots},
        {"no session type, a Wayland socket only", {"", "", true, false, true}, DesktopFamily::wlroots},
        {"no session type, DISPLAY only", {"", "", false, true}, DesktopFamily::x11},
        {"an unknown compositor with XWayland", {"wayland", "Weston", true, true}, DesktopFamily::none},
        {"Wayland said, but no socket to reach", {"wayland", "sway", false, true, true}, DesktopFamily::none},
        {"a console", {"tty", "", false, false}, DesktopFamily::none},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseDesktopFamily(c.facts), c.family) << c.what;
}

TEST(DesktopChoiceTest, TheLogNamesTheDesktop) {
    EXPECT_EQ(describeDesktop({"wayland", "Weston", true, true}), "Weston on Wayland");
    EXPECT_EQ(describeDesktop({"", "", false, true}), "an unnamed desktop on X11");
    EXPECT_EQ(describeDesktop({"tty", "", false, false}), "an unnamed desktop without a display");
}

}  // namespace
}  // namespace norvane
