// The copy of our KWin script that carries a load's token: private, fresh
// for every load, and never written through a link someone left in its place.
#include "platform/linux/desktop/kwin/KWinScriptCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace norvane {
namespace {

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat looks at the entry itself and does not follow a link. The mask keeps the setuid, setgid
// and sticky bits as well, so a stray one would fail the comparison.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class KWinScriptCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvane-kwin-copy-XXXXXX";
        // Everything, the bundle included, lives under this fresh folder. "norvane" below it is
        // not made, so a test can see how writeScriptCopy creates it.
        root = mkdtemp(pattern);
        bundle = root / "norvane-kwin.js";
        std::ofstream(bundle) << "call(\"Hello\", []);\n";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::filesystem::path bundle;
};

TEST_F(KWinScriptCopyTest, TokensAreFreshAndHexadecimal) {
    const auto a = newScriptToken();
    const auto b = newScriptToken();
    // 32 hexadecimal digits carry 128 bits, so two equal tokens in a row would mean they are not
    // random.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

TEST_F(KWinScriptCopyTest, WritesTheTokenFirstIntoAPrivateFolder) {
    const auto folder = root / "norvane";
    std::string error;
    const auto token = newScriptToken();
    const auto copy = writeScriptCopy(folder, bundle, token, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(copy->parent_path(), folder);
    // The token's line stands before the bundle's text, so the constant is defined by the time the
    // script's first call runs; the bundle follows unchanged.
    EXPECT_EQ(readAll(*copy), "const token = \"" + token + "\";\ncall(\"Hello\", []);\n");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(*copy), 0600u);

    // The next load's copy replaces it with the next token.
    const auto next = newScriptToken();
    ASSERT_TRUE(writeScriptCopy(folder, bundle, next, error)) << error;
    // Reads the path returned by the first write: the second one has to land in the same place and
    // leave no trace of the former token.
    EXPECT_EQ(readAll(*copy).find(token), std::string::npos);
    EXPECT_NE(readAll(*copy).find(next), std::string::npos);
}

TEST_F(KWinScriptCopyTest, ALinkInThePlaceOfTheCopyIsReplacedNotFollowed) {
    const auto folder = root / "norvane";
    std::filesystem::create_directory(folder);
    const auto elsewhere = root / "elsewhere.js";
    std::ofstream(elsewhere) << "untouched";
    // "kwin-script.js" is the name the copy is given, so the link sits exactly where the write
    // will go.
    std::filesystem::create_symlink(elsewhere, folder / "kwin-script.js");
    std::string error;
    const auto copy = writeScriptCopy(folder, bundle, newScriptToken(), error);
    ASSERT_TRUE(copy) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(*copy));
    // Writing through the link would have changed this file, so its content shows whether the link
    // was followed.
    EXPECT_EQ(readAll(elsewhere), "untouched");
}

TEST_F(KWinScriptCopyTest, RefusesWhatItCannotWriteSafely) {
    std::string error;
    EXPECT_FALSE(writeScriptCopy(root / "norvane", root / "missing.js", newScriptToken(), error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    error.clear();
    // An empty token is refused with an error that names it, so no script is written that anyone
    // could speak for.
    EXPECT_FALSE(writeScriptCopy(root / "norvane", bundle, "", error));
    EXPECT_NE(error.find("token"), std::string::npos) << error;
    // A folder that is a link to somewhere else is not this user's folder.
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    error.clear();
    EXPECT_FALSE(writeScriptCopy(root / "link", bundle, newScriptToken(), error));
    // The refusal has to come before anything is written: a copy here would mean the linked folder
    // had been used.
    EXPECT_FALSE(std::filesystem::exists(root / "real" / "kwin-script.js"));
}

}  // namespace
}  // namespace norvane
