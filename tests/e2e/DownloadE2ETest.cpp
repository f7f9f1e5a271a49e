// What the page hands over as a file, in the real WebKitGTK view: an
// <a download> of a blob the page made, or of a data: address, is saved in
// the downloads folder under the suggested name, as a new file next to
// whatever is there (a planted link included), and the page hears where it
// went. A download nobody on the page asked for is cancelled unsaved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/E2EApp.h"
#include "tests/e2e/TestPlugins.h"

namespace norvane {
namespace {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloadE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "norvane-e2e-downloads-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(templ.data()));
        root = templ;
        app.downloads = root / "Downloads";
        echo = std::make_shared<EchoPlugin>(app.bridge());
        app.bridge().registerPlugin(echo);
        app.launch();
        view = app.delegate().webView();
        view->load("capacitor://localhost/index.html");
        web = WEBKIT_WEB_VIEW(dynamic_cast<WebKitView&>(*view).widget());
        ASSERT_TRUE(app.spinUntil([&] { return !webkit_web_view_is_loading(web) && webkit_web_view_get_uri(web); }));
        ASSERT_TRUE(app.spinUntil([&] {
            if (!echo->echoed.empty()) return true;
            view->evaluateJavaScript("window.Capacitor.nativePromise('Echo', 'echo', { ready: true })");
            return app.spinUntil([&] { return !echo->echoed.empty(); }, 1);
        }, 20)) << "the page's bridge never answered";
        echo->echoed.clear();
        // The page passes every "download" event of the Window plugin on.
        view->evaluateJavaScript(
            "window.Capacitor.nativeCallback('Window', 'addListener', { eventName: 'download' },"
            " (event) => window.Capacitor.nativePromise('Echo', 'echo', { download: event }))");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The page's own export: a link with a download name, clicked.
    void clickDownload(const std::string& href, const std::string& name) {
        view->evaluateJavaScript("(() => { const a = document.createElement('a'); a.href = " + href +
                                 "; a.download = '" + name + "'; document.body.append(a); a.click(); a.remove(); })()");
    }
    // The next "download" event the page heard.
    Json heard() {
        if (!app.spinUntil([&] { return !echo->echoed.empty(); }, 20)) return Json("nothing heard");
        Json event = echo->echoed.front().value("download", Json(nullptr));
        echo->echoed.erase(echo->echoed.begin());
        return event;
    }

    std::filesystem::path root;
    E2EApp app;
    std::shared_ptr<EchoPlugin> echo;
    std::shared_ptr<WebView> view;
    WebKitWebView* web = nullptr;
};

TEST_F(DownloadE2ETest, ThePagesOwnFilesLandAsNewFilesAndThePageHearsWhere) {
    const auto downloads = root / "Downloads";
    std::filesystem::create_directories(downloads);
    std::ofstream(root / "precious") << "keep me";
    std::filesystem::create_symlink(root / "precious", downloads / "norvane-export.json");

    clickDownload("URL.createObjectURL(new Blob(['{\"format\":\"norvane\"}'], { type: 'application/json' }))",
                  "norvane-export.json");
    const Json first = heard();
    EXPECT_EQ(first, (Json{{"name", "norvane-export (2).json"},
                           {"path", (downloads / "norvane-export (2).json").string()},
                           {"folder", downloads.string()}}));
    EXPECT_EQ(read(downloads / "norvane-export (2).json"), "{\"format\":\"norvane\"}");
    EXPECT_EQ(read(root / "precious"), "keep me") << "the planted link was not followed";

    clickDownload("'data:text/csv;charset=utf-8,date%2Chabit%0A2026-12-18%2CRead%0A'", "history.csv");
    EXPECT_EQ(heard().value("path", ""), (downloads / "history.csv").string());
    EXPECT_EQ(read(downloads / "history.csv"), "date,habit\n2026-12-18,Read\n");

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), std::filesystem::directory_iterator()), 3)
        << "nothing else is left in the folder";
    EXPECT_TRUE(app.opened.empty()) << "nothing went to the default browser";
    EXPECT_EQ(webkit_web_view_get_uri(web), std::string("capacitor://localhost/index.html")) << "the page stays";
}

TEST_F(DownloadE2ETest, ADownloadNobodyOnThePageAskedForIsCancelledUnsaved) {
    // Started from outside the page, and a blob address the page never followed.
    auto* download = webkit_web_view_download_uri(web, "capacitor://localhost/data.unknownext");
    bool ended = false;
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                     &ended);
    EXPECT_TRUE(app.spinUntil([&] { return ended; }, 15)) << "the download was not ended";
    g_object_unref(download);
    // A script's own navigation to its data, long after any click (a script
    // run from here counts as one), is no download either.
    view->evaluateJavaScript("setTimeout(() => { location.href = 'data:text/plain,planted'; }, 2500)");
    app.spinUntil([] { return false; }, 5);
    EXPECT_FALSE(std::filesystem::exists(root / "Downloads")) << "nothing was saved";
    EXPECT_TRUE(echo->echoed.empty()) << "and the page heard of no download";
    EXPECT_EQ(webkit_web_view_get_uri(web), std::string("capacitor://localhost/index.html"));
}

}  // namespace
}  // namespace norvane
