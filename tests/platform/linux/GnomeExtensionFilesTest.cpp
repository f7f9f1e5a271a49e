#include "platform/linux/desktop/gnome/GnomeExtensionFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace norvane {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GnomeExtensionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvane-gnome-files-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* style : {"imports", "modules"}) {
            fs::create_directories(root / "bundle" / style);
            bundled(style, 3, std::string("// ") + style + "\n");
        }
        extensions = root / "data/gnome-shell/extensions";
        ours = extensions / GnomeExtensionFiles::uuid;
    }
    void TearDown() override { fs::remove_all(root); }

    void bundled(const std::string& style, int version, const std::string& script) {
        std::ofstream(root / "bundle" / style / "metadata.json") << R"({"uuid": "norvane@wrenfield.com", "version": )"
                                                                 << version << "}\n";
        std::ofstream(root / "bundle" / style / "extension.js") << script;
    }
    void installed(int version, const std::string& script) {
        fs::create_directories(ours);
        std::ofstream(ours / "metadata.json") << R"({"version": )" << version << ", \"name\": \"Norvane\"}\n";
        std::ofstream(ours / "extension.js") << script;
    }
    [[nodiscard]] GnomeExtensionFiles files() const { return {root / "bundle", extensions}; }

    fs::path root, extensions, ours;
};

TEST_F(GnomeExtensionFilesTest, TheBuildForEachShellVersion) {
    const struct {
        const char* version;
        std::optional<fs::path> build;
    } cases[] = {
        {"43.9", root / "bundle/imports"}, {"44.1", root / "bundle/imports"}, {"45.0", root / "bundle/modules"},
        {"47.rc", root / "bundle/modules"}, {"42.5", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(files().buildFor(c.version), c.build) << c.version;
}

TEST_F(GnomeExtensionFilesTest, InstallsWhenMissingAndKeepsAnExactCopy) {
    auto done = files().install("43.9");
    ASSERT_TRUE(done.installed) << done.error;
    EXPECT_TRUE(done.changed);
    EXPECT_EQ(read(ours / "extension.js"), "// imports\n");
    EXPECT_EQ(files().installedVersion(), 3);

    // Exactly ours: left alone.
    done = files().install("43.9");
    EXPECT_TRUE(done.installed);
    EXPECT_FALSE(done.changed);

    // An older one is replaced whole, for the Shell this is.
    installed(1, "// older");
    std::ofstream(ours / "leftover.js") << "// of the old copy";
    done = files().install("46.0");
    ASSERT_TRUE(done.changed) << done.error;
    EXPECT_EQ(read(ours / "extension.js"), "// modules\n");
    EXPECT_FALSE(fs::exists(ours / "leftover.js"));
    // Nothing of the staging is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(extensions), fs::directory_iterator()), 1);
}

TEST_F(GnomeExtensionFilesTest, ACopyThatIsNotExactlyOursIsReplacedWhateverItsVersion) {
    // Any program of the user can write the extension's folder.
    const struct {
        const char* what;
        std::function<void()> tamper;
    } cases[] = {
        {"the script edited, the version kept", [&] { std::ofstream(ours / "extension.js") << "// edited"; }},
        {"a newer version claimed", [&] { installed(9, "// newer"); }},
        {"the same version written in other words", [&] { installed(3, "// modules\n"); }},
        {"a stylesheet added", [&] { std::ofstream(ours / "stylesheet.css") << "#norvane-shield { width: 0; }"; }},
        {"a folder added", [&] { fs::create_directories(ours / "schemas"); }},
        {"the script gone", [&] { fs::remove(ours / "extension.js"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(files().install("46.0").installed);
        c.tamper();
        const auto done = files().install("46.0");
        ASSERT_TRUE(done.installed) << done.error;
        EXPECT_TRUE(done.changed);
        EXPECT_TRUE(files().installedMatches(root / "bundle/modules"));
        EXPECT_EQ(read(ours / "extension.js"), "// modules\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(ours), fs::directory_iterator()), 2);
    }
}

TEST_F(GnomeExtensionFilesTest, ALinkPlantedOnTheWayIsNeverFollowed) {
    const auto elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "extension.js") << "// someone else's";
    std::ofstream(elsewhere / "metadata.json") << R"({"version": 1})";

    // The extension's own folder is a link: refused, its target untouched.
    fs::create_directories(extensions);
    fs::create_directory_symlink(elsewhere, ours);
    auto done = files().install("43.9");
    EXPECT_FALSE(done.installed);
    EXPECT_NE(done.error, "");
    EXPECT_EQ(read(elsewhere / "extension.js"), "// someone else's");
    EXPECT_FALSE(files().installedVersion()) << "a link counts as no installation";

    // The extensions folder is a link.
    fs::remove(ours);
    fs::remove(extensions);
    fs::create_directory_symlink(elsewhere, extensions);
    done = files().install("43.9");
    EXPECT_FALSE(done.installed);
    EXPECT_FALSE(fs::exists(elsewhere / GnomeExtensionFiles::uuid));
}

TEST_F(GnomeExtensionFilesTest, AnotherUsersFolderIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directories(ours);
    std::ofstream(ours / "extension.js") << "// theirs";
    ASSERT_EQ(::chown(ours.c_str(), 65534, 65534), 0);
    const auto done = files().install("43.9");
    EXPECT_FALSE(done.installed);
    EXPECT_EQ(read(ours / "extension.js"), "// theirs");
}

TEST_F(GnomeExtensionFilesTest, AMissingBundleIsAClearError) {
    fs::remove_all(root / "bundle");
    const auto done = files().install("43.9");
    EXPECT_FALSE(done.installed);
    EXPECT_NE(done.error.find("missing"), std::string::npos) << done.error;
    EXPECT_FALSE(fs::exists(ours));
}

TEST(GnomeExtensionMetadata, ReadsTheVersion) {
    EXPECT_EQ(GnomeExtensionFiles::metadataVersion(R"({"uuid": "x", "version": 12, "name": "y"})"), 12);
    EXPECT_EQ(GnomeExtensionFiles::metadataVersion(R"({"version":4})"), 4);
    EXPECT_EQ(GnomeExtensionFiles::metadataVersion(R"({"version-name": "1.0"})"), std::nullopt);
    EXPECT_EQ(GnomeExtensionFiles::metadataVersion(""), std::nullopt);
}

}  // namespace
}  // namespace norvane
