// What the real WebKitGTK view shows and who reaches the bridge: only the
// application's own pages load; a remote page or frame never does unless the
// user clicks a link, and then it goes to the default browser. Should a page
// of another origin get into the view all the same, neither it nor a foreign
// frame inside the application's page reaches a plugin. The remote pages come
// from a loopback HTTP server inside the test, which notes every request.
#include <gtest/gtest.h>
#include <gdk/gdk.h>
#include <libsoup/soup.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/JsonText.h"
#include "tests/e2e/E2EApp.h"
#include "tests/e2e/TestPlugins.h"

namespace norvane {
namespace {

// A remote page that tries the bridge: WebKit's handler as the page world
// sees it, and Capacitor's client when the bridge script is there. It reports
// what happened to its own server.
constexpr const char* remotePage = R"(<!doctype html><meta charset="utf-8"><title>remote</title><script>
  const report = (results) => fetch("/report?" + encodeURIComponent(JSON.stringify(results)));
  const settle = (run) => { try { return run().then((v) => "resolved", (e) => "rejected: " + e.message); }
                            catch (e) { return Promise.resolve("threw: " + e.name); } };
  const from = window === top ? "remote page" : "remote frame";
  const call = { pluginId: "Echo", methodName: "echo", options: { from } };
  (async () => {
    const results = { from };
    results.direct = await settle(() => window.webkit.messageHandlers.norvane.postMessage(call));
    results.capacitor = await settle(() => window.Capacitor.nativePromise("Echo", "echo", { from }));
    if (window !== top) {
      // A channel of its own, offered to the application's page as its
      // stand-in offers one.
      const channel = new MessageChannel();
      top.postMessage({ norvaneMessageChannel: "norvane" }, "*", [channel.port2]);
      channel.port1.postMessage({ id: 1, body: { pluginId: "Echo", methodName: "echo", options: { from: "forged" } } });
    }
    report(results);
  })();
</script>)";

// The test's remote origin: answers every path with the remote page and
// keeps what was asked and reported.
class LoopbackServer {
public:
    LoopbackServer() {
        server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr, +[](SoupServer*, SoupServerMessage* message, const char* path,
                                                     GHashTable*, gpointer data) {
            auto* self = static_cast<LoopbackServer*>(data);
            GUri* uri = soup_server_message_get_uri(message);
            const char* query = g_uri_get_query(uri);
            if (std::string(path) == "/report") {
                GCharPtr text(g_uri_unescape_string(query ? query : "", nullptr));
                self->reports.push_back(parseMessage(text ? text.get() : "").value_or(Json()));
            } else {
                self->requests.push_back(path);
            }
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, remotePage, strlen(remotePage));
        }, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            ADD_FAILURE() << "cannot listen on loopback: " << error->message;
            g_clear_error(&error);
            return;
        }
        GSList* uris = soup_server_get_uris(server);
        origin = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LoopbackServer() {
        soup_server_disconnect(server);
        g_object_unref(server);
    }

    std::string origin;
    std::vector<std::string> requests;
    std::vector<Json> reports;

private:
    SoupServer* server = nullptr;
};

class NavigationE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        echo = std::make_shared<EchoPlugin>(app.bridge());
        report = std::make_shared<ReportPlugin>();
        app.bridge().registerPlugin(echo);
        app.bridge().registerPlugin(report);
        app.launch();
        view = app.delegate().webView();
        // Notes every decision; the application's policy still decides.
        policy = view->decidePolicyForNavigationAction;
        view->decidePolicyForNavigationAction = [this](const NavigationAction& action) {
            const auto answer = policy(action);
            decisions[action.url] = answer;
            return answer;
        };
    }

    WebKitWebView* webKitView() const {
        return WEBKIT_WEB_VIEW(dynamic_cast<WebKitView&>(*view).widget());
    }
    std::string shownAddress() const {
        const char* uri = webkit_web_view_get_uri(webKitView());
        return uri ? uri : "";
    }
    // Loads one of the test pages and waits until it reports.
    bool open(const std::string& page) {
        report->report.reset();
        view->load("capacitor://localhost/" + page);
        return app.spinUntil([&] { return report->report.has_value(); });
    }
    bool decided(const std::string& path) const { return decisions.contains(server.origin + path); }

    LoopbackServer server;
    E2EApp app;
    std::shared_ptr<EchoPlugin> echo;
    std::shared_ptr<ReportPlugin> report;
    std::shared_ptr<WebView> view;
    std::function<NavigationActionPolicy(const NavigationAction&)> policy;
    std::map<std::string, NavigationActionPolicy> decisions;
};

TEST_F(NavigationE2ETest, RemotePagesAndFramesNeverLoadWithoutTheUser) {
    const std::string page = "navigation.html?server=" + server.origin + "&leave=1";
    ASSERT_TRUE(open(page));
    EXPECT_TRUE(app.spinUntil([&] { return !server.requests.empty() || (decided("/frame.html") && decided("/page.html")); }));
    // What a link dropped on the window, or any load from outside the page, does.
    view->load(server.origin + "/dropped.html");
    EXPECT_TRUE(app.spinUntil([&] { return !server.requests.empty() || decided("/dropped.html"); }));
    EXPECT_TRUE(server.requests.empty()) << "a remote page was loaded: " << server.requests.front();
    for (const auto& [url, answer] : decisions)
        if (url.starts_with(server.origin)) {
            EXPECT_EQ(answer, NavigationActionPolicy::cancel) << url;
        }
    EXPECT_EQ(shownAddress(), "capacitor://localhost/" + page);
    EXPECT_TRUE(echo->echoed.empty()) << echo->echoed.front().dump();
    EXPECT_TRUE(app.opened.empty()) << "nothing the user asked for";
}

TEST_F(NavigationE2ETest, ALinkTheUserClicksOpensInTheDefaultBrowser) {
    const std::string page = "navigation.html?server=" + server.origin;
    ASSERT_TRUE(open(page));
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(webKitView()));
    ASSERT_NE(window, nullptr);
    // The pointer over the link, then a click, once the page has seen it there.
    int left = 0, top = 0;
    gdk_window_get_origin(window, &left, &top);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    gdk_device_warp(pointer, gdk_window_get_screen(window), left + 190, top + 190);
    gdk_device_warp(pointer, gdk_window_get_screen(window), left + 200, top + 200);
    ASSERT_TRUE(app.spinUntil([&] { return !echo->echoed.empty(); })) << "the page never saw the pointer";
    // The click through XTest: an event of the X server's like the user's
    // (GDK's own test clicks are sent events, which WebKit does not take).
    gint status = 1;
    ASSERT_TRUE(g_spawn_command_line_sync("xdotool click 1", nullptr, nullptr, &status, nullptr) && status == 0);
    ASSERT_TRUE(app.spinUntil([&] { return !app.opened.empty(); }));
    EXPECT_EQ(app.opened, std::vector<std::string>{server.origin + "/clicked.html"});
    EXPECT_EQ(shownAddress(), "capacitor://localhost/" + page) << "the page stays where it was";
    for (const auto& path : server.requests) EXPECT_NE(path, "/clicked.html") << "loaded in the view";
}

// As if a remote page got past the policy: every navigation allowed.
TEST_F(NavigationE2ETest, NoPageOrFrameOfAnotherOriginReachesAPlugin) {
    view->decidePolicyForNavigationAction = [](const NavigationAction&) { return NavigationActionPolicy::allow; };

    // A foreign frame inside the application's page.
    ASSERT_TRUE(open("navigation.html?server=" + server.origin));
    ASSERT_TRUE(app.spinUntil([&] { return !server.reports.empty(); })) << "the frame never reported";
    const Json frame = server.reports.at(0);
    EXPECT_EQ(frame["from"], "remote frame");
    EXPECT_EQ(frame["direct"], "threw: TypeError") << "a frame has no handler at all";
    EXPECT_EQ(frame["capacitor"], "threw: TypeError") << "nor the bridge script";
    // The page's own call after the frame's forged one: by its answer the
    // relay has seen both.
    view->evaluateJavaScript(R"(window.Capacitor.nativePromise("Echo", "echo", { from: "page" }))");
    ASSERT_TRUE(app.spinUntil([&] { return !echo->echoed.empty(); }));
    EXPECT_EQ(echo->echoed, (std::vector<Json>{Json{{"from", "page"}}}));

    // A remote page in the view itself.
    view->load(server.origin + "/page.html");
    ASSERT_TRUE(app.spinUntil([&] { return server.reports.size() >= 2; })) << "the page never reported";
    const Json remote = server.reports.at(1);
    EXPECT_EQ(remote["from"], "remote page");
    EXPECT_EQ(remote["direct"], "rejected: Not allowed from this page");
    EXPECT_EQ(remote["capacitor"], "rejected: Not allowed from this page");
    EXPECT_EQ(echo->echoed.size(), 1u) << echo->echoed.back().dump();
}

}  // namespace
}  // namespace norvane
