#include "platform/linux/WindowIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvane {
namespace {

class WindowIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvane-identity-XXXXXX";
        folder = mkdtemp(pattern);
        write("org.example.Writer", "Name=Writer\nExec=env LANG=C /opt/writer/bin/writer-bin %U\nStartupWMClass=WriterMain\n");
        write("firefox", "Name=Firefox\nExec=firefox %u\n");
        write("org.example.Hidden", "Name=Hidden\nExec=hidden\n");
        write("org.example.Tool", "Name=Packed Tool\nExec=flatpak run --branch=stable org.example.Tool\nX-Flatpak=org.example.Tool\n");
        write("bad-\xff-name", "Name=Bad\nExec=badname\nStartupWMClass=Bad\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& id, const std::string& body) {
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
    }

    std::filesystem::path folder;
};

TEST_F(WindowIdentityTest, NamesTheApplicationFromTheStrongestFact) {
    const DesktopEntries entries({folder.string()});
    const auto process = [](std::optional<std::string> flatpak, std::optional<std::string> snap,
                            std::optional<std::string> executable) {
        return ApplicationFacts{.flatpakId = flatpak, .snapName = snap, .executable = executable};
    };
    const struct {
        const char* what;
        ApplicationFacts process;
        WindowFacts window;
        std::optional<std::string> id;
        std::string name;
    } cases[] = {
        {"StartupWMClass, ignoring case", {}, {"writer", "writermain", {}}, "org.example.Writer", "Writer"},
        {"Exec's program past env", process({}, {}, "writer-bin"), {"x", "X", {}}, "org.example.Writer", "Writer"},
        {"the GTK application id names the entry", {}, {{}, {}, "org.example.Hidden"}, "org.example.Hidden", "Hidden"},
        {"the entry's id through the alias table", process({}, {}, "firefox"), {"Navigator", "firefox", {}},
         "org.mozilla.firefox", "Firefox"},
        {"Flatpak id first", process("org.example.Tool", {}, "bwrap"), {"tool", "Tool", {}}, "org.example.Tool",
         "Packed Tool"},
        {"snap name before the entry", process({}, "firefox", "firefox"), {}, "org.mozilla.firefox", "Firefox"},
        {"Chromium's snap counts as a browser", process({}, "chromium", "chrome"), {}, "org.chromium.Chromium",
         "org.chromium.Chromium"},
        {"no entry: the window class", process({}, {}, "zz"), {"main", "SomeTool", {}}, "SomeTool", "SomeTool"},
        {"no class: the executable", process({}, {}, "daemon-ui"), {}, "daemon-ui", "daemon-ui"},
        {"a class that is not UTF-8 names nothing", {}, {{}, "Bad\xff", {}}, std::nullopt, ""},
        {"no facts at all", {}, {}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto name = applicationName(c.process, c.window, entries);
        ASSERT_EQ(name.has_value(), c.id.has_value()) << c.what;
        if (!name) continue;
        EXPECT_EQ(name->identifier, *c.id) << c.what;
        EXPECT_EQ(name->name, c.name) << c.what;
    }
    EXPECT_FALSE(entries.byStartupWmClass("Bad")) << "an entry whose file name is not UTF-8 is skipped";
}

}  // namespace
}  // namespace norvane
