/*
 * Facts about a process and its window are turned into one application identifier and a display
 * name, with the help of desktop entries. The fixture writes a small set of entries to a temporary
 * folder, and each test loads them into DesktopEntries before feeding tables of facts to
 * applicationName() or toplevelName(). The tables fix the order in which facts win, and which
 * claims are dropped or marked unverified when the program could have made them up. The last test
 * checks that the picker's list and the window lookup agree on snaps.
 */
#include "platform/linux/desktop/WindowIdentity.h"

#include "platform/linux/shell/XdgApplicationFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace norvane {
namespace {

// Each test gets a fresh folder of entries, and each entry exercises one way of matching:
// StartupWMClass, the program in Exec, the file name, or a Flatpak key. DesktopEntries is built
// inside the tests, after SetUp has written the files it reads.
class WindowIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/norvane-identity-XXXXXX";
        folder = mkdtemp(pattern);
        // The program here is writer-bin: a matcher has to step over env and the LANG=C
        // assignment, then drop the folder, to find it.
        write("org.example.Writer", "Name=Writer\nExec=env LANG=C /opt/writer/bin/writer-bin %U\nStartupWMClass=WriterMain\n");
        write("firefox", "Name=Firefox\nExec=firefox %u\n");
        write("org.example.Hidden", "Name=Hidden\nExec=hidden\n");
        write("org.example.Tool", "Name=Packed Tool\nExec=flatpak run --branch=stable org.example.Tool\nX-Flatpak=org.example.Tool\n");
        // The byte 0xff never occurs in UTF-8, so the file name cannot become an identifier
        // although the body is well formed.
        write("bad-\xff-name", "Name=Bad\nExec=badname\nStartupWMClass=Bad\n");
        write("org.gnome.Nautilus", "Name=Files\nExec=nautilus --new-window %U\nStartupWMClass=org.gnome.Nautilus\n");
        write("com.wrenfield.app", "Name=Norvane\nExec=norvane\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The id becomes the file name, and the group header and type are put in front, so callers
    // pass just the keys that matter to them.
    void write(const std::string& id, const std::string& body) {
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
    }

    std::filesystem::path folder;
};

// Leaves the vouched flags at their defaults; tests that need a vouched process set them
// afterwards.
ApplicationFacts process(std::optional<std::string> flatpak, std::optional<std::string> snap,
                         std::optional<std::string> executable) {
    return ApplicationFacts{.flatpakId = flatpak, .snapName = snap, .executable = executable};
}

TEST_F(WindowIdentityTest, NamesTheApplicationFromTheStrongestFact) {
    const DesktopEntries entries({folder.string()});
    // The window facts are the instance name, the class and the GTK application id, in that order.
    // In the first row the class writermain meets StartupWMClass=WriterMain, which gives
    // org.example.Writer. In the Flatpak row the executable is bwrap, the sandbox launcher, so the
    // Flatpak id has to win over it. The Chromium row has no desktop entry, so its identifier also
    // serves as the display name.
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
        // Both sides are empty here, as the assertion above has compared them, so there is nothing
        // to dereference.
        if (!name) continue;
        EXPECT_EQ(name->identifier, *c.id) << c.what;
        EXPECT_EQ(name->name, c.name) << c.what;
    }
    // Asked by its StartupWMClass, which is plain ASCII, so a miss means that the entry itself was
    // left out.
    EXPECT_FALSE(entries.byStartupWmClass("Bad")) << "an entry whose file name is not UTF-8 is skipped";
}

// Some identities are exempt from blocking, so a program must not gain one by claiming it. A claim
// to such an identity counts when the window is our own or the fact behind it is vouched for.
// Otherwise the next fact is used, and if none is left the identifier gets the suffix .unverified.
TEST_F(WindowIdentityTest, NeverBlockedIdentitiesComeOnlyFromWhatTheProgramCannotChoose) {
    const DesktopEntries entries({folder.string()});
    // Takes the facts by value and marks just those that are present, so a missing Flatpak id is
    // never flagged as vouched for.
    auto vouched = [](ApplicationFacts facts) {
        facts.flatpakIdVouched = facts.flatpakId.has_value();
        facts.executableVouched = facts.executable.has_value();
        return facts;
    };
    // Carries no class or application id, so the window itself claims nothing by name.
    WindowFacts own;
    own.ownWindow = true;
    // For example, a process called game with the class org.gnome.Nautilus loses the claim and is
    // identified as game, though the class is still shown as its name. An unvouched nautilus
    // reaches the file manager's entry and becomes com.apple.finder.unverified, while the vouched
    // one becomes com.apple.finder. The ordinary claim to WriterMain stands, because that identity
    // is not exempt from blocking.
    const struct {
        const char* what;
        ApplicationFacts process;
        WindowFacts window;
        std::string id;
        std::string name;
    } cases[] = {
        {"a window this process made", process({}, {}, "norvane"), own, "com.wrenfield.app", "Norvane"},
        {"claims this application's GTK id", process({}, {}, "game"), {"game", "Game", "com.wrenfield.app"}, "Game",
         "Game"},
        {"claims it with nothing else to go by", {}, {{}, {}, "com.wrenfield.app"}, "com.wrenfield.app.unverified",
         "com.wrenfield.app.unverified"},
        {"this application's name even from a vouched file", vouched(process({}, {}, "com.wrenfield.app")), {},
         "com.wrenfield.app.unverified", "com.wrenfield.app.unverified"},
        {"claims the file manager's class", process({}, {}, "game"), {"nautilus", "org.gnome.Nautilus", {}}, "game",
         "org.gnome.Nautilus"},
        {"a copy named like the file manager", process({}, {}, "nautilus"), {}, "com.apple.finder.unverified",
         "com.apple.finder.unverified"},
        {"a planted Flatpak id of the file manager", process("org.gnome.Nautilus", {}, "game"), {}, "game", "game"},
        {"claims a desktop component's class outright", process({}, {}, "game"), {"x", "com.apple.dock", {}}, "game",
         "com.apple.dock"},
        {"the installed file manager", vouched(process({}, {}, "nautilus")), {"nautilus", "org.gnome.Nautilus", {}},
         "com.apple.finder", "Files"},
        {"a root-written Flatpak id", vouched(process("org.gnome.Nautilus", {}, {})), {}, "com.apple.finder",
         "Files"},
        {"an ordinary claim stands", process({}, {}, "game"), {"writer", "WriterMain", {}}, "org.example.Writer",
         "Writer"},
    };
    for (const auto& c : cases) {
        const auto name = applicationName(c.process, c.window, entries);
        ASSERT_TRUE(name) << c.what;
        EXPECT_EQ(name->identifier, c.id) << c.what;
        EXPECT_EQ(name->name, c.name) << c.what;
        // Rows that expect one of the two genuine identities are left out; whatever a false claim
        // turns into must remain blockable.
        if (c.id != "com.wrenfield.app" && c.id != "com.apple.finder") {
            EXPECT_FALSE(isNeverBlocked(name->identifier)) << c.what;
        }
    }
}

// A Wayland window offers a single app id instead of a class and an instance, yet it has to lead
// to the same identifiers and obey the same limits on claims.
TEST_F(WindowIdentityTest, AWaylandAppIdIsNamedAsAnX11WindowIsAndClaimsNothingNeverBlocked) {
    const DesktopEntries entries({folder.string()});
    // The compositor's process id stands for a process whose facts the test sets.
    static ApplicationFacts told;
    // Ignores the process id it is given. It needs no capture because the facts it returns are
    // static.
    const auto factsOf = [](pid_t) { return told; };
    // The toplevel holds the app id, the compositor's process id and whether the window is ours.
    // Rows without a process use 0. The row with the app id "anything" shows that the own-window
    // mark outweighs the app id.
    const struct {
        const char* what;
        ToplevelFacts toplevel;
        ApplicationFacts process;
        std::optional<std::string> id;
    } cases[] = {
        {"an app id that is a desktop entry's id", {"org.example.Hidden", 0, false}, {}, "org.example.Hidden"},
        {"an app id that is a StartupWMClass", {"WriterMain", 0, false}, {}, "org.example.Writer"},
        {"a browser's app id through the alias table", {"firefox", 0, false}, {}, "org.mozilla.firefox"},
        {"no entry: the app id itself", {"org.example.Unknown", 0, false}, {}, "org.example.Unknown"},
        {"the compositor's process names a Flatpak", {"tool", 42, false}, process("org.example.Tool", {}, "bwrap"),
         "org.example.Tool"},
        {"our app id without a process", {"com.wrenfield.app", 0, false}, {}, "com.wrenfield.app.unverified"},
        {"a desktop component's app id from a game", {"org.gnome.Nautilus", 42, false}, process({}, {}, "game"),
         "game"},
        {"our own window, by the compositor's process id", {"anything", 42, true}, {}, "com.wrenfield.app"},
        {"no app id and no process", {{}, 0, false}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Has to come before the lookup, which reads these facts through factsOf.
        told = c.process;
        const auto name = toplevelName(c.toplevel, entries, factsOf);
        ASSERT_EQ(name.has_value(), c.id.has_value()) << c.what;
        if (name) {
            EXPECT_EQ(name->identifier, *c.id) << c.what;
        }
    }
}

// A block is chosen from the picker's list but applied to windows, so both routes must reach the
// same identifier or the chosen application would never match.
TEST(SnapIdentityTest, ASnapPickedInThePickerIsTheApplicationItsWindowsBelongTo) {
    char pattern[] = "/tmp/norvane-snaps-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const auto write = [&](const std::string& id, const std::string& body) {
        std::ofstream(folder / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
    };
    // As snapd writes them into /var/lib/snapd/desktop/applications.
    write("spotify_spotify", "Name=Spotify\nX-SnapInstanceName=spotify\nStartupWMClass=spotify\n"
                             "Exec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/spotify_spotify.desktop "
                             "/snap/bin/spotify %U\n");
    // There is no StartupWMClass here, and the process below runs as soffice.bin, which is not the
    // program in Exec; the snap name is what the two sides share.
    write("libreoffice_writer", "Name=LibreOffice Writer\nX-SnapInstanceName=libreoffice\n"
                                "Exec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/libreoffice.writer %U\n");
    // Without X-SnapInstanceName, the snap's name can be found just in the file name and in the
    // /snap/bin path.
    write("telegram-desktop_telegram-desktop", "Name=Telegram\nExec=/snap/bin/telegram-desktop -- %u\n");
    write("firefox_firefox", "Name=Firefox\nX-SnapInstanceName=firefox\nExec=/snap/bin/firefox %u\n");
    const struct {
        const char* entry;
        ApplicationFacts process;  // as /proc shows the snap's process
        WindowFacts window;
    } cases[] = {
        {"spotify_spotify", {.snapName = "spotify", .executable = "spotify"}, {"spotify", "Spotify", {}}},
        {"libreoffice_writer", {.snapName = "libreoffice", .executable = "soffice.bin"}, {"libreoffice", "libreoffice-writer", {}}},
        {"telegram-desktop_telegram-desktop", {.snapName = "telegram-desktop", .executable = "Telegram"}, {"telegram-desktop", "TelegramDesktop", {}}},
        {"firefox_firefox", {.snapName = "firefox", .executable = "firefox"}, {"Navigator", "firefox", {}}},
    };
    const DesktopEntries entries({folder.string()});
    // Reads the same folder by the picker's route, while the line above reads it for window
    // lookups.
    const auto listed = XdgApplicationFolders().entries(folder.string());
    for (const auto& c : cases) {
        // Rows are found by file name without .desktop, so the table need not follow the order of
        // the listing.
        const auto row = std::find_if(listed.begin(), listed.end(), [&](const ApplicationEntry& e) {
            return std::filesystem::path(e.path).stem() == c.entry;
        });
        ASSERT_NE(row, listed.end()) << c.entry;
        ASSERT_TRUE(row->identifier) << c.entry;
        const auto name = applicationName(c.process, c.window, entries);
        ASSERT_TRUE(name) << c.entry;
        // The two results are compared with each other rather than with a fixed text, since
        // agreement is what matters.
        EXPECT_EQ(name->identifier, *row->identifier) << c.entry;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace norvane
