// What our KWin script's window reports may carry, and what is refused.
#include <gtest/gtest.h>

#include "platform/linux/desktop/kwin/KWinScriptLink.h"

namespace norvane {
namespace {

using Args = std::vector<std::string>;
// A valid id for the rows that test some other field, so a refusal there cannot come from the id.
const std::string id = "{157e33db-6f2b-412c-a043-2937f41665f6}";

TEST(KWinWindowReportTest, ReadsAWaylandAndAnXWaylandWindow) {
    // The fifth text is the process id and the seventh holds the flags; a flag that is missing, as
    // minimized is here, reads as false, and a missing X window as 0.
    auto wayland = parseWindowReport({id, "org.example.App", "app", "org.example.App", "3251", "Title", "normal"});
    ASSERT_TRUE(std::holds_alternative<KWinWindowReport>(wayland)) << std::get<std::string>(wayland);
    const auto& w = std::get<KWinWindowReport>(wayland);
    EXPECT_EQ(w.id, id);
    EXPECT_EQ(w.desktopFileName, "org.example.App");
    EXPECT_EQ(w.processId, 3251);
    EXPECT_TRUE(w.normal);
    EXPECT_FALSE(w.minimized);
    EXPECT_EQ(w.x11Window, 0u);

    // Flags are read word by word. The unknown word newflag is passed over rather than refused,
    // while a process id of 0 and an empty title are accepted.
    auto x11 = parseWindowReport({id, "xterm", "xterm", "", "0", "", "minimized skipTaskbar x11:4194307 newflag"});
    ASSERT_TRUE(std::holds_alternative<KWinWindowReport>(x11));
    const auto& x = std::get<KWinWindowReport>(x11);
    EXPECT_TRUE(x.minimized);
    EXPECT_TRUE(x.skipTaskbar);
    EXPECT_FALSE(x.normal);
    EXPECT_EQ(x.x11Window, 4194307u);
}

TEST(KWinWindowReportTest, RefusesWhatIsOutOfShapeAndSaysWhy) {
    // Each row spoils one thing, so the reason can be matched exactly. 4294967296 is 2^32, one
    // more than 32 bits hold, and an X window of 0 is refused because 0 already means that none
    // was reported.
    const struct {
        Args arguments;
        std::string reason;
    } cases[] = {
        {{id, "a", "b", "c", "1", "t"}, "a window report has 7 texts"},
        {{"", "a", "b", "c", "1", "t", ""}, "not a window id: \"\""},
        // A request line is "<verb> <id>": an id may never carry a space or a line break.
        {{"{x}\nminimize {y}", "a", "b", "c", "1", "t", ""}, "not a window id: \"{x}\nminimize {y}\""},
        {{id, "a", "b", "c", "-4", "t", ""}, "not a process id: \"-4\""},
        {{id, "a", "b", "c", "12ab", "t", ""}, "not a process id: \"12ab\""},
        {{id, "a", "b", "c", "", "t", ""}, "not a process id: \"\""},
        {{id, "a", "b", "c", "99999999999", "t", ""}, "not a process id: \"99999999999\""},
        {{id, "a", "b", "c", "1", "t", "x11:0"}, "not an X window id: \"0\""},
        {{id, "a", "b", "c", "1", "t", "x11:4294967296"}, "not an X window id: \"4294967296\""},
        {{id, std::string(5000, 'a'), "b", "c", "1", "t", ""}, "a text longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseWindowReport(c.arguments);
        // Stops here if a report was accepted, since the reason can only be read from the variant
        // when it holds the string.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.reason;
        EXPECT_EQ(std::get<std::string>(parsed), c.reason);
    }
}

TEST(KWinWindowReportTest, WindowIdsAreKWinsUuids) {
    EXPECT_TRUE(isKWinWindowId(id));
    EXPECT_TRUE(isKWinWindowId("157e33db-6f2b-412c-a043-2937f41665f6"));
    EXPECT_FALSE(isKWinWindowId("157e33db 6f2b"));
    // Each character is a valid hex digit, so the length or the shape has to refuse it; a UUID in
    // braces has 38 characters.
    EXPECT_FALSE(isKWinWindowId(std::string(41, 'a')));
    EXPECT_FALSE(isKWinWindowId("../../etc"));
}

}  // namespace
}  // namespace norvane
