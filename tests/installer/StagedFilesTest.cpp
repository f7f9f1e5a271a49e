// Files replaced together or not at all, and what the record says of them at
// each step: a name is noted before it is made, an old file comes back on a
// rollback, and nothing half written is left behind.
#include "platform/linux/webfilter/installer/StagedFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/linux/webfilter/installer/Failure.h"
#include "platform/linux/webfilter/installer/InstallRecord.h"

namespace norvane::installer {
namespace {

class StagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/norvane-staged-XXXXXX";
        folder = mkdtemp(name);
        std::ofstream(folder / "kept") << "old";
    }
    void TearDown() override { fs::remove_all(folder); }
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path folder;
};

TEST_F(StagedFilesTest, NothingChangesUntilTheCommitAndARollbackPutsTheOldFilesBack) {
    InstallRecord noted(folder / "installed.json");
    StagedFiles files(noted);
    files.stage(folder / "kept", "new", 0644);
    files.stage(folder / "added", "added", 0644);
    EXPECT_EQ(read(folder / "kept"), "old") << "replaced before the commit";
    EXPECT_FALSE(fs::exists(folder / "added"));
    EXPECT_EQ(read(folder / "kept.new"), "new");

    files.commit();
    EXPECT_EQ(read(folder / "kept"), "new");
    EXPECT_EQ(read(folder / "added"), "added");
    EXPECT_TRUE(noted.unchanged((folder / "kept").string()));
    EXPECT_TRUE(noted.unchanged((folder / "added").string()));

    files.rollback();
    EXPECT_EQ(read(folder / "kept"), "old");
    EXPECT_FALSE(fs::exists(folder / "added"));
    EXPECT_FALSE(fs::exists(folder / "kept.old"));
    EXPECT_TRUE(noted.placedNote(folder / "kept").is_null()) << "the record still names the new file";
    EXPECT_TRUE(noted.placedNote(folder / "added").is_null());
}

TEST_F(StagedFilesTest, FinishDropsTheOldFiles) {
    InstallRecord noted(folder / "installed.json");
    StagedFiles files(noted);
    files.stage(folder / "kept", "new", 0644);
    files.commit();
    EXPECT_EQ(read(folder / "kept.old"), "old");
    files.finish();
    EXPECT_FALSE(fs::exists(folder / "kept.old"));
    EXPECT_EQ(read(folder / "kept"), "new");
}

TEST_F(StagedFilesTest, EveryNameIsNotedBeforeItIsMadeAndAnUncommittedOneGoes) {
    InstallRecord noted(folder / "installed.json");
    {
        StagedFiles files(noted);
        files.stage(folder / "kept", "new", 0644);
        // A file that cannot be written is still noted: a run ended there leaves nothing unnamed.
        EXPECT_THROW(files.stage(folder / "missing/file", "x", 0644), Failure);
        const Json& made = noted["made"];
        for (const char* name : {"kept.new", "missing/file.new"})
            EXPECT_NE(std::find(made.begin(), made.end(), Json((folder / name).string())), made.end()) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "kept.new")) << "a staged file outlived a run that did not commit it";
    EXPECT_EQ(read(folder / "kept"), "old");
}

}  // namespace
}  // namespace norvane::installer
