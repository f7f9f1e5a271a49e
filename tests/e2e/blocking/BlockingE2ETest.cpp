// Blocking on a real X server with a real window manager (openbox): the
// workspace sees the front application through EWMH, the blocker hides it
// and covers the screen with the GTK shield, the shield's buttons and keys
// work, a habit-linked group blocks all day, and the GTK picker answers the
// page. A test page drives the "ScreenTime" plugin as the web application
// would; the test acts as the user with xdotool.
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "app/blocking/AppBlocker.h"
#include "app/blocking/ScreenTime.h"
#include "platform/linux/shell/GtkPickerSheets.h"
#include "platform/linux/desktop/GtkShieldScreens.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/desktop/x11/X11Workspace.h"
#include "tests/e2e/E2EApp.h"
#include "tests/e2e/blocking/DesktopHarness.h"
#include "tests/fakes/FakeWebFilterController.h"

namespace norvane {
namespace {

using namespace e2e;

// The page's answers by tag.
class Reports final : public MacPlugin {
public:
    std::string name() const override { return "Report"; }
    std::vector<std::string> methods() const override { return {"done"}; }
    std::vector<std::string> events() const override { return {}; }
    void handle(const std::string&, const Json& options, Completion done) override {
        if (options.contains("tag") && options["tag"].is_string()) byTag[options["tag"].get<std::string>()] = options;
        done();
    }
    std::map<std::string, Json> byTag;
};

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char key[16];
    std::strftime(key, sizeof key, "%Y-%m-%d", &parts);
    return key;
}

double nowMilliseconds() { return static_cast<double>(g_get_real_time()) / 1000.0; }

class BlockingE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(workspace) << "no X server";
        app.bridge().registerPlugin(reports);
        const ScreenTimeParts parts{BlockingServices{loop, clock, log, settings, *workspace, screens,
                                                     scripts, days},
                                    sheets, folders, std::make_shared<FakeWebFilterController>()};
        screenTime = makeScreenTime(parts, app.bridge(), app.delegate().showWindowCallback(),
                                    [this] { return app.delegate().window(); });
        blocker = dynamic_cast<AppBlocker*>(screenTime.get());
        ASSERT_TRUE(blocker);
        app.bridge().registerPlugin(screenTime);
        app.launch();
        ASSERT_TRUE(waitFor([&] { return reports->byTag.contains("ready"); }, 30)) << "the page never loaded";
    }

    void TearDown() override {
        for (int pid : programs) stop(pid);
    }

    GtkWidget* mainGtkWindow() {
        GList* all = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* it = all; it; it = it->next)
            if (GTK_IS_APPLICATION_WINDOW(it->data)) found = GTK_WIDGET(it->data);
        g_list_free(all);
        return found;
    }

    // Starts a call from the page; the answer arrives under `tag`.
    void begin(const std::string& tag, const std::string& method, const Json& options = Json::object()) {
        app.delegate().webView()->evaluateJavaScript("screenTime(" + Json(tag).dump() + ", " + Json(method).dump() +
                                                     ", " + options.dump() + ")");
    }
    Json answer(const std::string& tag, double seconds = 20) {
        if (!waitFor([&] { return reports->byTag.contains(tag); }, seconds)) return Json{{"fatal", "no answer"}};
        return reports->byTag[tag];
    }
    Json call(const std::string& method, const Json& options = Json::object()) {
        const auto tag = method + std::to_string(++calls);
        begin(tag, method, options);
        return answer(tag);
    }

    // Starts a test application with the class its desktop entry names.
    std::string launch(const std::string& instance, const std::string& title) {
        programs.push_back(start({NORVANE_TEST_WINDOW, instance, instance, title}));
        std::optional<std::string> window;
        EXPECT_TRUE(waitFor([&] { return (window = windowOfClass(instance)).has_value(); })) << instance;
        return window.value_or("0");
    }
    void bringToFront(const std::string& window) { output("xdotool windowactivate " + window); }

    GtkWidget* shield() { return GTK_WIDGET(visibleWindow("Norvane shield")); }
    std::optional<std::string> shieldHeading() {
        // The panel with buttons is the main screen's; the others are bare.
        GList* all = gtk_window_list_toplevels();
        std::optional<std::string> heading;
        for (GList* it = all; it; it = it->next) {
            auto* window = GTK_WIDGET(it->data);
            const char* title = gtk_window_get_title(GTK_WINDOW(window));
            if (!title || std::string(title) != "Norvane shield" || !gtk_widget_get_mapped(window)) continue;
            const auto texts = labels(window);
            if (!texts.empty()) heading = texts.front();
        }
        g_list_free(all);
        return heading;
    }
    bool shieldReads(const std::string& heading) { return shieldHeading() == heading; }
    void pressShieldButton(const std::string& label) {
        GList* all = gtk_window_list_toplevels();
        GtkWidget* button = nullptr;
        for (GList* it = all; it && !button; it = it->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(it->data)))
                button = findLabelled(GTK_WIDGET(it->data), GTK_TYPE_BUTTON, label);
        g_list_free(all);
        ASSERT_TRUE(button) << label;
        click(button);
    }
    bool norvaneActive() { return mainGtkWindow() && gtk_window_is_active(GTK_WINDOW(mainGtkWindow())); }
    void snap(const std::string& name) {
        waitFor([] { return false; }, 0.3);  // let the X server paint
        screenshot(NORVANE_E2E_OUTPUT, name);
    }

    // The application is made last and so goes first: the plugin it holds
    // refers to everything above.
    GlibMainLoop loop;
    JournalLogSink log;
    SystemClock clock;
    MemorySettingsStore settings;
    std::unique_ptr<X11Workspace> workspace = X11Workspace::connect(log);
    GtkShieldScreens screens;
    GtkPickerSheets sheets;
    NoBrowserScripting scripts;
    SystemDayChanges days;
    XdgApplicationFolders folders;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<MacPlugin> screenTime;
    AppBlocker* blocker = nullptr;
    E2EApp app{std::filesystem::path(NORVANE_BLOCKING_BUNDLE)};
    std::vector<int> programs;
    int calls = 0;
};

TEST_F(BlockingE2ETest, SessionHidesAndShieldsTheFrontApplicationAndTheButtonsWork) {
    const auto endsAt = nowMilliseconds() + 10 * 60 * 1000;
    ASSERT_EQ(call("setSession", {{"active", true}, {"endsAt", endsAt}})["value"], nullptr);
    ASSERT_EQ(call("setSessionOn", {{"on", true}})["value"]["sessionOn"], true);
    const auto writer = launch("norvane-test-writer", "Writer document");

    // The test application comes to the front: hidden and shielded.
    bringToFront(writer);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); })) << shieldHeading().value_or("none");
    EXPECT_TRUE(waitFor([&] { return isIconified(writer); })) << "the application was not iconified";
    EXPECT_EQ(blocker->shield().appId(), "org.example.TestWriter");
    snap("1-shield-over-test-writer");

    // "Back to Norvane": shield gone, Norvane active.
    pressShieldButton("Back to Norvane");
    EXPECT_TRUE(waitFor([&] { return !shield(); })) << "the shield stayed";
    EXPECT_TRUE(waitFor([&] { return norvaneActive(); })) << "Norvane is not active";
    snap("2-back-to-norvane");

    // Again, and Escape this time.
    bringToFront(writer);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); }));
    waitFor([&] { return shield() && gtk_window_is_active(GTK_WINDOW(shield())); }, 5);
    output("xdotool key Escape");
    EXPECT_TRUE(waitFor([&] { return !shield(); })) << "Escape left the shield";
    EXPECT_TRUE(waitFor([&] { return norvaneActive(); }));

    // "Always allow" asks first; "Allow" allows the application and activates it.
    bringToFront(writer);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); }));
    pressShieldButton("Always allow");
    ASSERT_TRUE(waitFor([&] { return shieldReads("Always allow Test Writer while tracking?"); }));
    snap("3-always-allow-confirmation");
    pressShieldButton("Allow");
    EXPECT_TRUE(waitFor([&] { return !shield(); }));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == writer && !isIconified(writer); }))
        << "the allowed application is not active";
    EXPECT_EQ(blocker->state().allowed, std::vector<std::string>{"org.example.TestWriter"});
    snap("4-allowed-and-active");

    // The session's end lifts the shield by itself.
    const auto other = launch("norvane-test-tool", "Tool window");
    call("setSession", {{"active", true}, {"endsAt", nowMilliseconds() + 3000}});
    bringToFront(other);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Other Tool is blocked"); }));
    EXPECT_TRUE(waitFor([&] { return !shield(); }, 15)) << "the session ended and the shield stayed";
}

TEST_F(BlockingE2ETest, PickerAnswersThePageAndAHabitGroupBlocksUntilDone) {
    const auto writer = launch("norvane-test-writer", "Writer document");

    // The picker lists the test folder's applications.
    begin("pick", "pickGroup", {{"id", "g1"}, {"name", "Focus"}});
    ASSERT_TRUE(waitFor([&] { return visibleWindow("Focus") != nullptr; })) << "no picker";
    auto* picker = GTK_WIDGET(visibleWindow("Focus"));
    const auto texts = labels(picker);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Test Writer"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Other Tool"), texts.end());
    click(findLabelled(picker, GTK_TYPE_CHECK_BUTTON, "Test Writer"));
    ASSERT_TRUE(waitFor([&] { return !labels(picker).empty() && findLabelled(picker, GTK_TYPE_LABEL, "1 app"); }));
    click(findLabelled(picker, GTK_TYPE_RADIO_BUTTON, "Websites"));
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(waitFor([&] { return (entry = findLabelled(picker, GTK_TYPE_ENTRY, "youtube.com")) != nullptr; }));
    click(entry);
    output("xdotool type --delay 20 'HTTPS://www.Example.com/path'");
    // Submitted only once every key has arrived: a shorter text may already be a site.
    ASSERT_TRUE(waitFor([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "HTTPS://www.Example.com/path"; }));
    EXPECT_TRUE(gtk_widget_get_sensitive(findLabelled(picker, GTK_TYPE_BUTTON, "Add")));
    output("xdotool key Return");  // the field's own Return adds the site
    ASSERT_TRUE(waitFor([&] { return findLabelled(picker, GTK_TYPE_LABEL, "1 app, 1 site") != nullptr; }))
        << testing::PrintToString(labels(picker));
    snap("5-picker-with-choices");
    click(findLabelled(picker, GTK_TYPE_BUTTON, "Done"));
    const auto done = answer("pick");
    ASSERT_TRUE(done.contains("value")) << done.dump();
    EXPECT_EQ(done["value"]["groups"], Json::parse(R"([{"id":"g1","name":"Focus","apps":1,"categories":0,"sites":1}])"));
    ASSERT_EQ(blocker->state().groups.size(), 1u);
    EXPECT_EQ(blocker->state().groups[0].apps, std::vector<std::string>{"org.example.TestWriter"});
    EXPECT_EQ(blocker->state().groups[0].sites, std::vector<std::string>{"example.com"});

    // Cancel answers {"cancelled": true}; so does closing it through the window manager.
    begin("cancel", "pickAllowed");
    ASSERT_TRUE(waitFor([&] { return visibleWindow("Always allowed") != nullptr; }));
    click(findLabelled(GTK_WIDGET(visibleWindow("Always allowed")), GTK_TYPE_BUTTON, "Cancel"));
    EXPECT_EQ(answer("cancel")["value"], (Json{{"cancelled", true}}));
    begin("close", "pickSites", {{"list", "blacklist"}});
    ASSERT_TRUE(waitFor([&] { return visibleWindow("Blacklist") != nullptr; }));
    waitFor([&] { return gtk_window_is_active(visibleWindow("Blacklist")); }, 5);
    output("xdotool key alt+F4");
    EXPECT_EQ(answer("close")["value"], (Json{{"cancelled", true}}));

    // A habit due today, linked to the group, blocks its application all day,
    // without a session; ticking the habit done releases it at once.
    call("setHabitGroups", {{"habitId", "h1"}, {"groupIds", {"g1"}}});
    call("setDays", {{"days", {{today(), {"h1"}}}}, {"done", Json::object()}});
    bringToFront(writer);
    ASSERT_TRUE(waitFor([&] { return shieldReads("Test Writer is blocked"); }));
    snap("6-habit-group-shield");
    call("setDays", {{"days", {{today(), {"h1"}}}}, {"done", {{today(), {"h1"}}}}});
    EXPECT_TRUE(waitFor([&] { return !shield(); })) << "ticking the habit done kept the shield";
}

}  // namespace
}  // namespace norvane
