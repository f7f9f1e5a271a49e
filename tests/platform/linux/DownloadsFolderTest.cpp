#include "platform/linux/shell/DownloadsFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace norvane {
namespace {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloadsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "norvane-downloads-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(templ.data()));
        root = templ;
        source = root / "staged";
        std::ofstream(source) << "{\"format\":\"norvane\"}";
        folder = root / "Downloads";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path saved(const std::string& name) {
        const auto result = saveAsNewFile(folder, name, source);
        if (const auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
        const auto* path = std::get_if<std::filesystem::path>(&result);
        return path ? *path : std::filesystem::path();
    }

    std::filesystem::path root, source, folder;
};

TEST(DownloadsFileNameTest, SuggestedNamesBecomePlainFileNames) {
    const struct { std::string suggested, want; } cases[] = {
        {"norvane-2026-12-18.json", "norvane-2026-12-18.json"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\nb\tc.csv", "a_b_c.csv"},
        {"..", "download"},
        {"", "download"},
        {"  spaced  ", "spaced"},
        {"dir/", "download"},
        {std::string(300, 'x') + ".json", std::string(195, 'x') + ".json"},
        // Cut at a character boundary: "é" is two bytes.
        {std::string(199, 'x') + "\xc3\xa9" "abc", std::string(199, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.suggested), c.want) << c.suggested;
}

TEST_F(DownloadsFolderTest, SavesANewFileAndNumbersTheNextOnesNeverOverwriting) {
    ASSERT_EQ(saved("norvane.json"), folder / "norvane.json") << "the folder is made when missing";
    EXPECT_EQ(read(folder / "norvane.json"), "{\"format\":\"norvane\"}");
    std::ofstream(folder / "norvane (2).json") << "the user's own";
    EXPECT_EQ(saved("norvane.json"), folder / "norvane (3).json");
    EXPECT_EQ(read(folder / "norvane (2).json"), "the user's own") << "an existing file is never written over";
    EXPECT_EQ(saved("README"), folder / "README");
    EXPECT_EQ(saved("README"), folder / "README (2)") << "no extension: the number goes at the end";
    EXPECT_EQ(saved(".hidden.csv"), folder / "hidden.csv");
}

TEST_F(DownloadsFolderTest, APlantedLinkIsNeitherFollowedNorReplaced) {
    std::filesystem::create_directories(folder);
    const auto target = root / "elsewhere";
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, folder / "norvane.json");
    std::filesystem::create_symlink(root / "missing", folder / "norvane (2).json");
    EXPECT_EQ(saved("norvane.json"), folder / "norvane (3).json");
    EXPECT_EQ(read(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(root / "missing")) << "a dangling link is not followed into a new file";
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "norvane.json"));
}

TEST_F(DownloadsFolderTest, FailuresSayWhyAndLeaveNothingBehind) {
    EXPECT_TRUE(std::holds_alternative<std::string>(saveAsNewFile({}, "a.json", source))) << "no folder at all";
    EXPECT_TRUE(std::holds_alternative<std::string>(saveAsNewFile(folder, "a.json", root / "gone")));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.json"));
    if (::geteuid() != 0) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0500);
        const auto result = saveAsNewFile(folder, "a.json", source);
        ::chmod(folder.c_str(), 0700);
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_NE(std::get<std::string>(result).find("a.json"), std::string::npos) << std::get<std::string>(result);
    }
}

}  // namespace
}  // namespace norvane
