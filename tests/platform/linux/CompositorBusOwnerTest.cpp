#include "platform/linux/desktop/CompositorBusOwner.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(CompositorBusOwnerTest, OnlyTheCompositorsOwnInstalledProgramSpeaksForTheDesktop) {
    const auto facts = [](std::optional<std::string> executable, bool vouched) {
        ApplicationFacts out;
        out.executable = std::move(executable);
        out.executableVouched = vouched;
        return out;
    };
    CompositorPrograms copies = kwinPrograms();
    copies.vouchedOnly = false;
    const struct {
        const char* what;
        ApplicationFacts process;
        CompositorPrograms programs;
        bool accepted;
    } cases[] = {
        {"the installed Shell", facts("gnome-shell", true), gnomeShellPrograms(), true},
        {"a user's program that took the Shell's name", facts("python3", true), gnomeShellPrograms(), false},
        {"a user's copy named like the Shell", facts("gnome-shell", false), gnomeShellPrograms(), false},
        {"the installed KWin", facts("kwin_wayland", true), kwinPrograms(), true},
        {"Plasma's wrapper", facts("kwin_wayland_wrapper", true), kwinPrograms(), true},
        {"KWin for the Shell's name", facts("kwin_wayland", true), gnomeShellPrograms(), false},
        {"a test's copy, where the test allows copies", facts("kwin_wayland", false), copies, true},
        {"a process that is gone", facts(std::nullopt, false), copies, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isCompositorProcess(c.process, c.programs), c.accepted) << c.what;
}

TEST(CompositorBusOwnerTest, ANameWithoutABusOrOwnerIsNoCompositor) {
    EXPECT_FALSE(busNameProcess(nullptr, "org.gnome.Shell"));
    EXPECT_FALSE(ownedByCompositor(nullptr, "org.gnome.Shell", gnomeShellPrograms()));
}

}  // namespace
}  // namespace norvane
