#include "app/blocking/AppPicker.h"

#include <gtest/gtest.h>
#include "tests/fakes/FakeApplicationFolders.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakePickerSheets.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {
namespace {

ApplicationEntry entry(std::string path, std::optional<std::string> id, std::string name, bool application = true) {
    return {std::move(path), application, std::move(id), std::move(name)};
}

class AppPickerTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeMainLoop loop{clock};
    FakeApplicationFolders folders;
    FakePickerSheets sheets;
    FakeMainWindow window{MainWindow::Spec{}};
    MainWindow* mainWindow = &window;
    AppPicker picker{[this] { return mainWindow; }, sheets, folders, loop};
};

TEST(NormalizeSiteTest, CleansTypedAddressesAndRejectsWhatCannotBeASite) {
    const struct {
        const char* typed;
        std::optional<std::string> want;
    } cases[] = {
        {"  HTTPS://www.YouTube.com:8080/watch?v=1 \n", "youtube.com"},
        {"example.com", "example.com"},
        {"a.b.c.example.com", "a.b.c.example.com"},
        {"www.www.example.com", "www.example.com"},
        {"www.example", std::nullopt},
        {"localhost", std::nullopt},
        {".example.com", std::nullopt},
        {"example.com.", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"exa_mple.com", std::nullopt},
        {"ex!ample.com", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"//a.com//b", "a.com"},
        {"a.com:", "a.com"},
        {":8080", std::nullopt},
        {"ftp://x-y.org/", "x-y.org"},
        {"Bücher.DE", "bücher.de"},
        {"ПРИМЕР.рф", "пример.рф"},
        {"例子.中国", "例子.中国"},
        {"\xc3", std::nullopt},  // not UTF-8
        {"\u00a0site.org\u3000", "site.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppPicker::normalizeSite(c.typed), c.want) << c.typed;
}

TEST_F(AppPickerTest, InstalledAppsFirstFolderWinsSkipsOwnAndExemptAndSortsByName) {
    folders.order = {"/usr/share/applications", "/opt/apps", "/home/u/.local/share/applications"};
    folders.contents["/usr/share/applications"] = {
        entry("/usr/share/applications/zed.desktop", "dev.zed", "zed"),
        entry("/usr/share/applications/firefox.desktop", "org.mozilla.firefox", "Firefox"),
        entry("/usr/share/applications/own.desktop", "com.wrenfield.app", "Norvane"),
        entry("/usr/share/applications/files.desktop", "com.apple.finder", "Files"),
        entry("/usr/share/applications/noid.desktop", std::nullopt, "No id"),
        entry("/usr/share/applications/hidden.desktop", "x.hidden", "Hidden", /*application=*/false),
    };
    folders.contents["/home/u/.local/share/applications"] = {
        entry("/home/u/.local/share/applications/firefox.desktop", "org.mozilla.firefox", "My Firefox"),
        entry("/home/u/.local/share/applications/apple.desktop", "com.apple.x", "apple"),
        entry("/home/u/.local/share/applications/b.desktop", "b.b", "banana"),
    };
    const auto apps = picker.installedApps();
    std::vector<std::string> names;
    for (const auto& app : apps) names.push_back(app.name);
    EXPECT_EQ(names, (std::vector<std::string>{"apple", "banana", "Firefox", "zed"}));
    EXPECT_EQ(apps[2], (AppPicker::App{"org.mozilla.firefox", "Firefox", "/usr/share/applications/firefox.desktop"}));
}

TEST_F(AppPickerTest, PickShowsOneSheetAndAnswersOnce) {
    folders.order = {"/a"};
    folders.contents["/a"] = {entry("/a/x.desktop", "x.x", "X")};
    std::vector<std::optional<AppPicker::Choice>> answers;
    picker.pick("Title", AppPicker::Content::both, {{"gone.app"}, {"a.com"}}, false, [] {},
                [&](std::optional<AppPicker::Choice> choice) { answers.push_back(choice); });
    ASSERT_EQ(sheets.state->begun, 1);
    EXPECT_EQ(sheets.state->window, &window);
    auto* view = sheets.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tab(), PickerSheetView::Page::apps);
    EXPECT_EQ(view->shownApps().size(), 1u);
    EXPECT_TRUE(answers.empty());
    view->done();
    view->done();
    view->cancel();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (AppPicker::Choice{{"gone.app"}, {"a.com"}}));
    EXPECT_EQ(sheets.state->ended, 0) << "ended after the view's own call returns";
    loop.runUntilIdle();
    EXPECT_EQ(sheets.state->ended, 1);
}

TEST_F(AppPickerTest, SitesOnlyPickerDoesNotScanApplications) {
    std::optional<AppPicker::Choice> answer{AppPicker::Choice{{"x"}, {}}};
    picker.pick("Sites", AppPicker::Content::sites, {}, true, [] {},
                [&](std::optional<AppPicker::Choice> choice) { answer = choice; });
    EXPECT_EQ(folders.scans, 0);
    EXPECT_EQ(sheets.view()->tab(), PickerSheetView::Page::sites);
    sheets.view()->cancel();
    EXPECT_FALSE(answer);
}

TEST_F(AppPickerTest, WithoutWindowOrSheetTheAnswerIsNothing) {
    int calls = 0;
    auto finish = [&](std::optional<AppPicker::Choice> choice) {
        ++calls;
        EXPECT_FALSE(choice);
    };
    mainWindow = nullptr;
    picker.pick("T", AppPicker::Content::apps, {}, false, [] {}, finish);
    EXPECT_EQ(folders.scans, 0);
    mainWindow = &window;
    sheets.canShow = false;
    picker.pick("T", AppPicker::Content::apps, {}, false, [] {}, finish);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace norvane
