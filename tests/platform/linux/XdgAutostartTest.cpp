/*
 * The user's choice to start at login is kept as a desktop entry in their own autostart folder,
 * where it overrides the packaged one of the same name. XdgAutostart writes and reads that entry,
 * and openbox's runner, pointed at temporary folders, tells what a session would really start. The
 * remaining tests read entries written by hand, try an empty path, and check how a program path is
 * quoted for Exec.
 */
#include "platform/linux/shell/XdgAutostart.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace norvane {
namespace fs = std::filesystem;
namespace {

// openbox's runner of the autostart folders: what a session does at login.
constexpr const char* sessionRunner = "/usr/lib/x86_64-linux-gnu/openbox-xdg-autostart";

// Lays out a user folder and a system folder, with the packaged entry in the latter. The user's
// autostart folder is deliberately not created, so the first test also covers setUserChoice()
// making it.
class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("norvane-autostart-" + std::to_string(::getpid()));
        config = folder / "config";
        system = folder / "xdg";
        userFile = config / "autostart" / XdgAutostart::fileName;
        // Clears what an interrupted run with the same process id may have left, as copying onto
        // an existing file would fail.
        fs::remove_all(folder);
        fs::create_directories(system / "autostart");
        // The packaged entry, as the package installs it for every user.
        fs::copy_file(fs::path(NORVANE_SOURCE_DIR) / "packaging/com.wrenfield.app-autostart.desktop",
                      system / "autostart" / XdgAutostart::fileName);
    }
    void TearDown() override { fs::remove_all(folder); }

    // What a session of this user (its configuration folder, the system's
    // folder with the packaged entry) would start: the runner's list.
    std::string sessionList() {
        if (access(sessionRunner, X_OK) != 0) return "no runner";
        // GLib splits this text into arguments without starting a shell, and env sets the
        // variables for the runner alone, not for the test program.
        const std::string command = "env XDG_CONFIG_HOME=" + config.string() + " XDG_CONFIG_DIRS=" + system.string() +
                                    " " + sessionRunner + " --list";
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint status = 1;
        const bool ran = g_spawn_command_line_sync(command.c_str(), &out, &err, &status, nullptr);
        // Both output streams are joined, so a failed expectation prints the runner's complaints
        // too. Either pointer may still be null if the runner did not start.
        std::string text = std::string(out ? out : "") + (err ? err : "");
        g_free(out);
        g_free(err);
        return ran && status == 0 ? text : "failed: " + text;
    }

    fs::path folder, config, system, userFile;
};

// Follows the three states in order: never chosen, switched off, switched on again. Each step
// relies on the entry the one before it left behind.
TEST_F(XdgAutostartTest, TheSessionStartsTheInstalledEntryUntilTheUserSwitchesItOff) {
    if (access(sessionRunner, X_OK) != 0) GTEST_SKIP() << "openbox's autostart runner is not installed";
    XdgAutostart item(userFile, "/opt/Norvane Test/bin/norvane");
    EXPECT_EQ(item.userChoice(), std::nullopt) << "never chosen";
    auto list = sessionList();
    EXPECT_NE(list.find("[*] Norvane"), std::string::npos) << list;
    EXPECT_NE(list.find("Executes: norvane --background"), std::string::npos) << list;

    // An empty result means success; otherwise it would hold the reason.
    ASSERT_EQ(item.setUserChoice(false), std::nullopt);
    EXPECT_EQ(item.userChoice(), false);
    list = sessionList();
    EXPECT_NE(list.find("[ ] Norvane"), std::string::npos) << list;
    EXPECT_NE(list.find("Excluded by: Hidden"), std::string::npos) << list;
    EXPECT_NE(list.find(userFile.string()), std::string::npos) << "the user's file replaces the installed one";

    ASSERT_EQ(item.setUserChoice(true), std::nullopt);
    EXPECT_EQ(item.userChoice(), true);
    list = sessionList();
    EXPECT_NE(list.find("[*] Norvane"), std::string::npos) << list;
    // The path with a space, quoted as desktop entries quote it, and without a window.
    EXPECT_NE(list.find("Executes: \"/opt/Norvane Test/bin/norvane\" --background"), std::string::npos) << list;
}

TEST_F(XdgAutostartTest, AnEntryOfTheUsersOwnIsReadAsTheyWroteIt) {
    fs::create_directories(userFile.parent_path());
    const struct {
        const char* lines;
        bool on;
    } cases[] = {
        {"Exec=norvane --background\n", true},
        {"Exec=norvane --background\nHidden=true\n", false},
        {"Exec=norvane --background\nHidden=false\n", true},
        {"Exec=norvane --background\nX-GNOME-Autostart-enabled=false\n", false},
    };
    for (const auto& c : cases) {
        // Opening the stream truncates the entry, so no line of an earlier row survives.
        std::ofstream(userFile) << "[Desktop Entry]\nType=Application\nName=Norvane\n" << c.lines;
        // An absent choice equals neither true nor false, so this also requires that the entry was
        // found and read.
        EXPECT_EQ(XdgAutostart(userFile, "norvane").userChoice(), c.on) << c.lines;
    }
}

TEST_F(XdgAutostartTest, WithoutAHomeNothingIsWrittenAndTheReasonIsSaid) {
    // An empty path stands for a user without a home folder.
    XdgAutostart item({}, "norvane");
    EXPECT_EQ(item.userChoice(), std::nullopt);
    EXPECT_EQ(item.setUserChoice(true), std::optional<std::string>("no home folder to keep the choice in"));
}

TEST(XdgAutostartQuoting, ReservedCharactersAreQuotedAndEscaped) {
    EXPECT_EQ(XdgAutostart::quoteArgument("/usr/bin/norvane"), "/usr/bin/norvane");
    EXPECT_EQ(XdgAutostart::quoteArgument("/home/a b/norvane"), "\"/home/a b/norvane\"");
    // The dollar sign, double quote, backquote and backslash each gain a backslash inside the
    // quotes, so a single trailing backslash comes out as two.
    EXPECT_EQ(XdgAutostart::quoteArgument("/x/$HOME\"`\\"), "\"/x/\\$HOME\\\"\\`\\\\\"");
}

}  // namespace
}  // namespace norvane
