/*
 * Application folders are worked out from the XDG variables, and the desktop entries in a folder
 * are listed with an identifier and a display name. The tests build a small tree under the
 * temporary folder and point the variables at it for the length of a scope. Files that cannot
 * count as applications stay in the listing but carry no identifier.
 */
#include "platform/linux/shell/XdgApplicationFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the earlier state back at its end. Objects
// for the same variable may be nested, because they are destroyed in reverse order and each
// restores what it found. The name is kept as a pointer, so it must outlive the object; a literal
// does.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) previous = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is removed again rather than left empty, so later tests see the
    // same environment as before.
    ~ScopedVariable() {
        if (previous) setenv(name, previous->c_str(), 1);
        else unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

class XdgApplicationFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("norvane-xdg-" + std::to_string(getpid()));
        fs::create_directories(root / "home/applications");
        fs::create_directories(root / "system/applications");
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path root;
};

TEST_F(XdgApplicationFoldersTest, UserFolderFirstThenSystemFoldersWithoutRepeats) {
    ScopedVariable home("XDG_DATA_HOME", (root / "home").string());
    // Expands to system/, an empty item, system again and /usr/share. The trailing slash must not
    // hide the repeat, and the empty item must not add a folder, so two system folders remain.
    ScopedVariable dirs("XDG_DATA_DIRS", (root / "system").string() + "/::" + (root / "system").string() + ":/usr/share");
    XdgApplicationFolders folders;
    EXPECT_EQ(folders.folders(), (std::vector<std::string>{(root / "home/applications").string(),
                                                           (root / "system/applications").string(),
                                                           "/usr/share/applications"}));
    // An empty value counts as unset, for which the XDG rules name /usr/local/share and
    // /usr/share. The same folders object sees the change, so it reads the variable on each call.
    ScopedVariable noDirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(folders.folders().back(), "/usr/share/applications");
}

TEST_F(XdgApplicationFoldersTest, ReadsDesktopEntries) {
    const auto dir = root / "system/applications";
    write(dir / "firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox Web Browser\nExec=firefox\n");
    write(dir / "org.gnome.Nautilus.desktop", "[Desktop Entry]\nType=Application\nName=Files\n");
    // The X-Flatpak key differs from the file name on purpose, to show that the key decides the
    // identifier.
    write(dir / "com.example.Tool.desktop",
          "[Desktop Entry]\nType=Application\nName=Tool\nX-Flatpak=com.example.RealTool\n");
    write(dir / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\n");
    write(dir / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://a.com\n");
    write(dir / "broken.desktop", "this is not a key file\n\x01\x02");
    write(dir / "readme.txt", "[Desktop Entry]\nType=Application\nName=Readme\n");
    // A folder with a matching suffix is not an entry and must not be listed.
    fs::create_directories(dir / "sub.desktop");

    XdgApplicationFolders folders;
    const auto entries = folders.entries(dir.string());
    // Eight items were made; readme.txt has the wrong suffix and sub.desktop is a folder, which
    // leaves six. Stopping on a mismatch also keeps the loop below inside the table.
    ASSERT_EQ(entries.size(), 6u);  // every *.desktop file, sorted by name
    // In the order of the listing. Entries that are no application show the file name without its
    // suffix instead of their Name, so hidden.desktop gives "hidden" and not "Hidden".
    const struct {
        const char* file;
        bool application;
        std::optional<std::string> id;
        const char* name;
    } want[] = {
        {"broken.desktop", false, std::nullopt, "broken"},
        {"com.example.Tool.desktop", true, "com.example.RealTool", "Tool"},
        {"firefox.desktop", true, "org.mozilla.firefox", "Firefox Web Browser"},
        {"hidden.desktop", false, std::nullopt, "hidden"},
        {"link.desktop", false, std::nullopt, "link"},
        {"org.gnome.Nautilus.desktop", true, "com.apple.finder", "Files"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path, (dir / want[i].file).string());
        EXPECT_EQ(entries[i].isApplication, want[i].application) << want[i].file;
        EXPECT_EQ(entries[i].identifier, want[i].id) << want[i].file;
        EXPECT_EQ(entries[i].displayName, want[i].name) << want[i].file;
    }
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(folders.entries((root / "missing").string()).empty());
}

TEST_F(XdgApplicationFoldersTest, FileNameThatIsNotUtf8IsNoApplication) {
    // Its identifier could never be saved with the blocking state.
    const auto dir = root / "names";
    fs::create_directories(dir);
    write(dir / "tool-\xff.desktop", "[Desktop Entry]\nType=Application\nName=Tool\n");
    const auto entries = XdgApplicationFolders().entries(dir.string());
    // The entry is still listed, but is marked as no application even though its contents are
    // valid.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].isApplication);
    EXPECT_FALSE(entries[0].identifier);
}

}  // namespace
}  // namespace norvane
