#include "platform/linux/JsonSettingsStore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace fs = std::filesystem;
namespace {

class JsonSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("norvane-settings-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        file = folder / "norvane" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder, file;
    CaptureLog log;
};

TEST_F(JsonSettingsStoreTest, ValuesSurviveARestartAndNoTemporaryFileIsLeft) {
    {
        JsonSettingsStore store(file, log);
        store.setValue("kestrow.webFilterPending", true);
        store.setData("kestrow.blocking", std::string("\x00\x01{", 3));
        store.setValue("gone", 1);
        store.removeValue("gone");
    }
    JsonSettingsStore reopened(file, log);
    EXPECT_EQ(reopened.value("kestrow.webFilterPending"), Json(true));
    EXPECT_EQ(reopened.data("kestrow.blocking"), std::string("\x00\x01{", 3));
    EXPECT_FALSE(reopened.value("gone"));
    int entries = 0;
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
    store.setValue("fresh", "yes");
    EXPECT_EQ(JsonSettingsStore(file, log).value("fresh"), Json("yes"));
}

TEST_F(JsonSettingsStoreTest, DefaultFileFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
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
