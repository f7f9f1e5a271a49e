/*
 * Runs the JSON settings store on the real file system, mostly by saving through one store and
 * then reading the file directly or through a second store. All tests share one folder path,
 * emptied before and after each. Things that cannot be read as a file have to stay where they are
 * while the store works in memory, whereas damaged JSON is moved aside and a fresh document
 * started. Other tests look at permissions, links, leftover temporaries and the default path. Two
 * tests fork a child, because they change the user or the environment of the process, and get the
 * result back as its exit code.
 */
#include "platform/linux/system/JsonSettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

class JsonSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. Within one program the
        // path repeats, so it is also cleared first, in case an earlier run ended before its
        // TearDown.
        folder = fs::temp_directory_path() / ("norvane-settings-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        // The "norvane" folder is not made here; tests that do not create it rely on the store to
        // do so.
        file = folder / "norvane" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Reads the raw bytes, so that comparisons see exactly what is on disk; a file that cannot be
    // opened gives an empty string.
    std::string contentsOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder, file;
    CaptureLog log;
};

// The user's file must outlive a store that could not read it: nothing is
// written over it, and the store still answers (empty, in memory).
void expectUntouchedAfterWrites(const fs::path& file, LogSink& log) {
    // Setting and removing are two separate occasions to save, and neither may touch what stands
    // at `file`. The caller checks that afterwards, once this store is gone.
    JsonSettingsStore store(file, log);
    EXPECT_FALSE(store.value("Window"));
    store.setValue("Window", Json{{"width", 800}});
    EXPECT_EQ(store.value("Window"), (Json{{"width", 800}})) << "changes last in memory";
    store.removeValue("Window");
}

TEST_F(JsonSettingsStoreTest, AFolderInPlaceOfTheFileIsNeverReplaced) {
    // The inner folder shows that the content survived too, not just that some folder is there.
    fs::create_directories(file / "inside");
    expectUntouchedAfterWrites(file, log);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].level, LogLevel::error);
    EXPECT_NE(log.lines[0].message.find("Is a directory"), std::string::npos) << log.lines[0].message;
}

TEST_F(JsonSettingsStoreTest, AFileWithoutReadPermissionIsNeverReplaced) {
    // Root reads a mode-000 file anyway, so the store runs in a child that
    // has dropped to the "nobody" user (uid and gid 65534).
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"kestrow.blocking": {"data": "e30="}, "Window": {"width": 700, "height": 600}})";
    fs::permissions(file, fs::perms::none);
    // Both folders are opened to everyone so that the child could replace the file if it tried;
    // renaming needs write access to the folder, not to the file. What keeps the file in place is
    // then the store alone.
    fs::permissions(folder, fs::perms::all);
    fs::permissions(file.parent_path(), fs::perms::all);
    // A dropped user id cannot be taken back, so it happens in a child and the test program keeps
    // its rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. When not started as root, the mode alone already blocks reading.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        CaptureLog childLog;
        JsonSettingsStore store(file, childLog);
        store.setValue("Window", Json{{"width", 800}});
        const bool logged = !childLog.lines.empty() &&
                            childLog.lines[0].message.find("Permission denied") != std::string::npos;
        // _exit leaves without running exit handlers or the fixture's TearDown, which would delete
        // the folder the parent still has to inspect.
        _exit(!store.value("kestrow.blocking") && logged ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the store did not report the unreadable file; 3: could not drop privileges";
    // Gives the owner access again, since contentsOf would otherwise read nothing when the tests
    // do not run as root.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contentsOf(file), R"({"kestrow.blocking": {"data": "e30="}, "Window": {"width": 700, "height": 600}})");
}

TEST_F(JsonSettingsStoreTest, EveryCorruptCopyIsKept) {
    fs::create_directories(file.parent_path());
    const char* damaged[] = {"{\"first\": ", "[\"second\"", "third"};
    for (const char* text : damaged) {
        // Each round truncates the good file the previous store saved and damages it again, so
        // three stores in turn find a bad document. The copies are numbered from the second on:
        // ".corrupt", ".corrupt.1", ".corrupt.2".
        std::ofstream(file) << text;
        JsonSettingsStore store(file, log);
        store.setValue("fresh", true);
    }
    EXPECT_EQ(contentsOf(file.string() + ".corrupt"), damaged[0]);
    EXPECT_EQ(contentsOf(file.string() + ".corrupt.1"), damaged[1]);
    EXPECT_EQ(contentsOf(file.string() + ".corrupt.2"), damaged[2]);
    EXPECT_EQ(JsonSettingsStore(file, log).value("fresh"), Json(true));
}

TEST_F(JsonSettingsStoreTest, ValuesSurviveARestartAndNoTemporaryFileIsLeft) {
    {
        JsonSettingsStore store(file, log);
        store.setValue("kestrow.webFilterPending", true);
        // The length is given because the first byte is a NUL; without it the string would be
        // empty and the test would prove nothing about binary data.
        store.setData("kestrow.blocking", std::string("\x00\x01{", 3));
        store.setValue("gone", 1);
        store.removeValue("gone");
    }
    JsonSettingsStore reopened(file, log);
    EXPECT_EQ(reopened.value("kestrow.webFilterPending"), Json(true));
    EXPECT_EQ(reopened.data("kestrow.blocking"), std::string("\x00\x01{", 3));
    EXPECT_FALSE(reopened.value("gone"));
    int entries = 0;
    // Adds 1 for every regular file, so a temporary left by any of the saves would make the count
    // 2 or more.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(JsonSettingsStoreTest, AnUnreadableDocumentIsKeptAsideNotLost) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{\"half\": ";
    JsonSettingsStore store(file, log);
    EXPECT_FALSE(store.value("half"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, LogLevel::error);
    std::ifstream aside(file.string() + ".corrupt");
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "{\"half\": ");
    // After setting the damaged document aside, the store has to be able to save again, which a
    // second store confirms.
    store.setValue("fresh", "yes");
    EXPECT_EQ(JsonSettingsStore(file, log).value("fresh"), Json("yes"));
}

TEST_F(JsonSettingsStoreTest, AFifoInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
    fs::create_directories(file.parent_path());
    // No process opens the other end, so a plain blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    expectUntouchedAfterWrites(file, log);  // would hang in open() before
    EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(JsonSettingsStoreTest, SettingsAreKeptWhereOnlyTheUserCanReadThem) {
    JsonSettingsStore(file, log).setValue("Window", Json{{"width", 800}});
    // The mask leaves the nine access bits, so the comparison demands exactly 0700 for the folder
    // and, below, 0600 for the file.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JsonSettingsStoreTest, AFolderRemovedWhileRunningIsMadeAgainByTheNextSave) {
    JsonSettingsStore store(file, log);
    store.setValue("first", 1);
    fs::remove_all(file.parent_path());
    // The store made the folder for its first save and must not assume that it still exists.
    store.setValue("second", 2);
    EXPECT_EQ(JsonSettingsStore(file, log).value("second"), Json(2));
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(JsonSettingsStoreTest, ALinkedSettingsFileStaysALink) {
    // Dotfiles kept in one folder and linked into place.
    const auto kept = folder / "dotfiles" / "defaults.json";
    fs::create_directories(kept.parent_path());
    fs::create_directories(file.parent_path());
    std::ofstream(kept) << R"({"old": 1})";
    fs::create_symlink(kept, file);
    // Renaming a new file onto the link's own path would replace the link, so the save has to
    // reach the file behind it.
    JsonSettingsStore(file, log).setValue("new", 2);
    EXPECT_TRUE(fs::is_symlink(file));
    // Compared as parsed JSON, so layout and key order do not matter; the old value has to be
    // there beside the new one.
    EXPECT_EQ(Json::parse(contentsOf(kept)), (Json{{"old", 1}, {"new", 2}}));
}

TEST_F(JsonSettingsStoreTest, WithoutHomeTheAccountsFolderIsUsedNeverTmp) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        const auto path = JsonSettingsStore::defaultFile().string();
        // The /tmp check comes first because "/tmp/.config/norvane/defaults.json" would also pass
        // the ending check. An empty path is accepted as the answer when no home folder can be
        // found. Exit code 1 means a path under /tmp, 2 any other unexpected path.
        _exit(path.starts_with("/tmp") ? 1 : path.ends_with("/.config/norvane/defaults.json") || path.empty() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

TEST_F(JsonSettingsStoreTest, CopiesLeftByASaveKilledMidwayAreRemovedAtStart) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"kept": true})";
    // A dot, the settings file's name and six more characters: the shape of a temporary left by a
    // save. Its content is cut off, so it must not be taken for settings either.
    std::ofstream(folder / "norvane" / ".defaults.json.Ab12Cd") << R"({"half": )";
    std::ofstream(folder / "norvane" / "other.json") << "{}";
    JsonSettingsStore store(file, log);
    EXPECT_EQ(store.value("kept"), Json(true));
    EXPECT_FALSE(fs::exists(folder / "norvane" / ".defaults.json.Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder / "norvane" / "other.json")) << "only our own temporaries go";
}

TEST_F(JsonSettingsStoreTest, DefaultFileFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may invalidate the pointer getenv returned. `saved` itself is
    // later used only to tell an unset variable from an empty one.
    const std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(JsonSettingsStore::defaultFile(), fs::path("/somewhere/config/norvane/defaults.json"));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(JsonSettingsStore::defaultFile().filename(), "defaults.json");
    EXPECT_NE(JsonSettingsStore::defaultFile().string().find("/.config/norvane/"), std::string::npos);
    if (saved) setenv("XDG_CONFIG_HOME", restore.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace norvane
