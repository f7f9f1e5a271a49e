#include "platform/linux/browser/NativeHostManifests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/browser/BrowserTestSupport.h"
#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace {

using namespace norvane::test;

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NativeHostManifestsTest, OnlyTheBrowsersThisUserHasGetAManifest) {
    TempFolder home;
    EXPECT_TRUE(nativeHostFolders(home.path, std::nullopt).empty());
    std::filesystem::create_directories(home.path / ".config" / "chromium");
    std::filesystem::create_directories(home.path / ".config" / "BraveSoftware" / "Brave-Browser");
    std::filesystem::create_directories(home.path / ".mozilla" / "firefox");
    std::filesystem::create_directories(home.path / "elsewhere" / "vivaldi");
    const auto folders = nativeHostFolders(home.path, std::nullopt);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].folder, home.path / ".config/chromium/NativeMessagingHosts");
    EXPECT_EQ(folders[1].folder, home.path / ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts");
    EXPECT_EQ(folders[2].folder, home.path / ".mozilla/native-messaging-hosts");
    EXPECT_TRUE(folders[2].firefox);

    // A configuration folder of the user's choosing replaces ~/.config, not ~/.mozilla.
    const auto moved = nativeHostFolders(home.path, home.path / "elsewhere");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].folder, home.path / "elsewhere/vivaldi/NativeMessagingHosts");
    EXPECT_EQ(moved[1].folder, home.path / ".mozilla/native-messaging-hosts");
    EXPECT_EQ(nativeHostFolders(home.path, std::filesystem::path("relative")).size(), 3u) << "a relative one is ignored";
}

TEST(NativeHostManifestsTest, ManifestsNameTheHostAndOnlyTheCompanion) {
    const auto chromium = Json::parse(nativeHostManifest("/usr/bin/norvane-browser-host", false));
    EXPECT_EQ(chromium["name"], "com.wrenfield.norvane");
    EXPECT_EQ(chromium["path"], "/usr/bin/norvane-browser-host");
    EXPECT_EQ(chromium["type"], "stdio");
    EXPECT_EQ(chromium["allowed_origins"], Json::array({"chrome-extension://lapcgpkangbanbnmoofnhclfnongmipe/"}));
    EXPECT_FALSE(chromium.contains("allowed_extensions"));
    const auto firefox = Json::parse(nativeHostManifest("/usr/bin/norvane-browser-host", true));
    EXPECT_EQ(firefox["allowed_extensions"], Json::array({"companion@wrenfield.app"}));
    EXPECT_FALSE(firefox.contains("allowed_origins"));
}

TEST(NativeHostManifestsTest, WrittenWholeAndOnlyWhenTheyChange) {
    TempFolder home;
    CaptureLog log;
    const std::vector<NativeHostFolder> folders{{home.path / "a" / "NativeMessagingHosts", false},
                                                {home.path / "b" / "native-messaging-hosts", true}};
    const auto written = installNativeHostManifests(folders, "/opt/norvane/bin/norvane-browser-host", log);
    ASSERT_EQ(written.size(), 2u);
    const auto file = folders[0].folder / "com.wrenfield.norvane.json";
    EXPECT_EQ(read(file), nativeHostManifest("/opt/norvane/bin/norvane-browser-host", false));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0644u);

    EXPECT_TRUE(installNativeHostManifests(folders, "/opt/norvane/bin/norvane-browser-host", log).empty())
        << "unchanged: not written again";
    struct stat same {};
    ASSERT_EQ(::stat(file.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino);

    // The program moved: the manifest is replaced by a new file, never edited in place.
    EXPECT_EQ(installNativeHostManifests(folders, "/usr/bin/norvane-browser-host", log).size(), 2u);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(Json::parse(read(file))["path"], "/usr/bin/norvane-browser-host");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folders[0].folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";

    // A folder that cannot be made is passed over; the others are still written.
    std::ofstream(home.path / "blocker") << "a file where a folder should be";
    const std::vector<NativeHostFolder> mixed{{home.path / "blocker" / "NativeMessagingHosts", false},
                                              {home.path / "c", false}};
    EXPECT_EQ(installNativeHostManifests(mixed, "/usr/bin/norvane-browser-host", log),
              std::vector<std::filesystem::path>{home.path / "c" / "com.wrenfield.norvane.json"});
}

}  // namespace
}  // namespace norvane
