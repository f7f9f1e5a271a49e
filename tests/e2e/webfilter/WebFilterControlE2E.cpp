// Website blocking turned on from the page for real, in a network namespace
// that this test process makes for itself (loopback only): the "ScreenTime"
// plugin with a real WebFilterController on the Linux back end (configuration
// file, pkexec activation run directly as root, Unix socket client) installs
// and starts the real norvane-webfilter through the real installer, then a
// session blocks a listed host for curl and the report comes back to the
// blocker. The filter is killed and comes back: the controller reconnects on
// its schedule, says meanwhile that the filter cannot be reached, and the
// rules written meanwhile are in force.
// Needs root (CI runs as root); skips otherwise.
#include <gtest/gtest.h>
#include <sstream>
#include <glib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "app/blocking/BlockingStore.h"
#include "app/blocking/ScreenTime.h"
#include "app/bridge/Bridge.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/system/JsonSettingsStore.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/webfilter/WebFilterBackEnd.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeApplicationFolders.h"
#include "tests/fakes/FakeDayChanges.h"
#include "tests/fakes/FakePickerSheets.h"
#include "tests/fakes/FakeScriptRunner.h"
#include "tests/fakes/FakeShieldScreens.h"
#include "tests/fakes/FakeWorkspace.h"
#include "tests/fakes/RecordingWebView.h"
#include "tests/filter/namespace/NamespaceHarness.h"

namespace norvane {
namespace {

using namespace test;

std::string namespaceError;  // why the namespace could not be made, if it could not

// Sums up the log lines the test waits for, from any thread.
class SharedLog final : public LogSink {
public:
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override {
        std::lock_guard guard(lock);
        capture.write(level, subsystem, category, message);
    }
    bool has(const std::string& message) {
        std::lock_guard guard(lock);
        for (const auto& line : capture.lines)
            if (line.message == message) return true;
        return false;
    }
    std::string all() {
        std::lock_guard guard(lock);
        std::string out;
        for (const auto& line : capture.lines) out += line.category + ": " + line.message + "\n";
        return out;
    }

private:
    std::mutex lock;
    CaptureLog capture;
};

class WebFilterControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!namespaceError.empty()) GTEST_SKIP() << namespaceError;
        char name[] = "/tmp/norvane-webfilter-control-XXXXXX";
        folder = mkdtemp(name);
        // The application's installation: the packaged filter, its manifest
        // and the installer, in a folder only root can change.
        packaged = folder / "app";
        fs::create_directories(packaged);
        fs::copy_file(NORVANE_WEBFILTER, packaged / "norvane-webfilter");
        fs::copy_file(NORVANE_WEBFILTER_INSTALL, packaged / "norvane-webfilter-install");
        const Json manifest = {
            {"CFBundleVersion", "1"},
            {"NetworkExtension", {{"NEMachServiceName", (folder / "filter.sock").string()}}},
            {"NorvaneWebFilter",
             {{"applicationExecutable", fs::read_symlink("/proc/self/exe").string()},
              {"configurationFolder", (folder / "config").string()},
              {"installFolder", (folder / "installed").string()},
              // The browser policies the installer places go here, not into the machine's /etc.
              {"policyRoot", (folder / "browsers").string()},
              {"queue", 7300}}}};
        std::ofstream(packaged / "norvane-webfilter.json") << manifest.dump();
        httpServer.emplace();
        ASSERT_TRUE(waitForPort(httpPort));

        settings.emplace(folder / "defaults.json", log);
        // The blacklist as the site picker left it.
        BlockingState state;
        state.blacklist = {"example.test"};
        settings->setData(BlockingStore::key, *encodeBlockingState(state));
        backEnd.emplace(loop, packaged);
        filter = std::make_shared<WebFilterController>(WebFilterServices{
            loop, log, *settings, backEnd->preferences, backEnd->activation, backEnd->package, backEnd->approval,
            backEnd->ipc});
        bridge.emplace(loop, log);
        bridge->setWebView(view);
        workspace.front = RunningApplication{"org.mozilla.firefox", "Firefox", true, 4242};
        plugin = makeScreenTime({{loop, clock, log, *settings, workspace, screens, scripts, days}, sheets, folders, filter},
                                *bridge, [] {}, [] { return nullptr; });
        ASSERT_TRUE(plugin);
    }

    void TearDown() override {
        plugin.reset();
        filter.reset();
        stopFilter();
        httpServer.reset();
        if (HasFailure()) {
            std::cerr << "--- application log\n" << log.all();
            if (std::ifstream in(folder / "installed/norvane-webfilter.log"); in)
                std::cerr << "--- filter log\n" << in.rdbuf() << "\n";
        }
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Turns the main loop until `done` holds, for at most `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
        const auto wake = loop.repeat(Duration{0.05}, [] {});  // so an iteration never waits for long
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    Json call(const std::string& method, const Json& options = Json::object()) {
        std::optional<Json> answer;
        plugin->handle(method, options, Completion([&](Completion::Answer result) {
                           if (auto* value = std::get_if<Json>(&result)) answer = *value;
                           else answer = Json{{"error", std::get<PluginError>(result).message}};
                       }));
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << method << " was not answered";
        return answer.value_or(Json());
    }

    [[nodiscard]] bool sitesEventSaid(const std::string& status) const {
        const std::string said = "\"ScreenTime\", \"sites\", {\"sites\":\"" + status + "\"}";
        for (const auto& script : view->scripts)
            if (script.find(said) != std::string::npos) return true;
        return false;
    }
    [[nodiscard]] Json savedRules() const {
        std::ifstream in(folder / "config/0/0.json");
        const Json saved = Json::parse(in, nullptr, false);
        return saved.is_object() ? saved.value("providerConfiguration", Json::object()).value("vendorConfiguration", Json())
                                 : Json();
    }
    pid_t filterPid() const {
        std::ifstream in(folder / "installed/norvane-webfilter.pid");
        pid_t pid = -1;
        in >> pid;
        return pid;
    }
    // A line of /proc/<pid>/limits.
    static std::string limitLine(pid_t pid, const std::string& name) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name, 0) == 0) return line;
        return "no " + name + " for " + std::to_string(pid);
    }
    static int niceOf(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        for (int n = 3; n <= 19 && fields >> field; ++n) {
            if (n == 19) return std::stoi(field);
        }
        return -100;
    }
    // Whether the filter's own log holds `text` (it reads rules after it says
    // it is ready, so a test waits for the reading before it relies on it).
    bool filterSaid(const std::string& text) const {
        std::ifstream in(folder / "installed/norvane-webfilter.log");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return log.find(text) != std::string::npos;
    }
    void stopFilter(int signal = SIGTERM) {
        pid_t pid = filterPid();
        // Only the filter itself: a pid noted for a filter that is gone may
        // be another test's process by now.
        std::error_code error;
        const auto running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
        if (error || running.filename() != "norvane-webfilter") return;
        // This process is the subreaper of the filter the installer started.
        if (pid > 0 && kill(pid, signal) == 0) waitpid(pid, nullptr, 0);
    }
    int http(const std::string& host) {
        return run({"curl", "-sS", "-o", "/dev/null", "--max-time", "10", "--resolve",
                    host + ":" + std::to_string(httpPort) + ":127.0.0.1",
                    "http://" + host + ":" + std::to_string(httpPort) + "/"},
                   (folder / "curl.log").string())
            .exitCode;
    }
    static void expectBlockedFast(int exitCode, const std::string& what) {
        EXPECT_NE(exitCode, 0) << what << " got through";
        EXPECT_NE(exitCode, 28) << what << " was left to time out instead of being reset";
    }
    bool shieldShownFor(const std::string& host) {
        for (const auto& record : screens.onScreen())
            if (record->content.heading && *record->content.heading == host + " is blocked") return true;
        return false;
    }

    fs::path folder;
    fs::path packaged;
    std::optional<HttpServer> httpServer;
    GlibMainLoop loop;
    SystemClock clock;
    SharedLog log;
    std::optional<JsonSettingsStore> settings;
    std::optional<WebFilterBackEnd> backEnd;
    std::shared_ptr<WebFilterController> filter;
    std::optional<Bridge> bridge;
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    FakeWorkspace workspace;
    FakeShieldScreens screens;
    FakeScriptRunner scripts;
    FakeDayChanges days;
    FakePickerSheets sheets;
    FakeApplicationFolders folders;
    std::shared_ptr<MacPlugin> plugin;
};

TEST_F(WebFilterControlTest, AuthorizeSitesTurnsBlockingOnAndHearsWhatWasBlocked) {
    call("setSitesOn", {{"on", true}});
    call("setSiteMode", {{"mode", "blacklist"}});
    call("setSession", {{"active", true}});
    EXPECT_EQ(filter->status(), WebFilterController::Status::off);

    // From the page: installed, started and enabled, with the rules in force.
    EXPECT_EQ(call("authorizeSites"), Json({{"sites", "pending"}}));
    ASSERT_TRUE(runUntil([&] { return filter->status() == WebFilterController::Status::on; }))
        << "the filter was not installed and enabled";
    EXPECT_TRUE(sitesEventSaid("on"));
    EXPECT_TRUE(log.has("activated (0)"));
    EXPECT_FALSE(log.has("needs approval")) << "root needs no approval";
    EXPECT_EQ(fs::status(folder / "config").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    EXPECT_EQ(fs::status(folder / "config/0").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(savedRules().value("blocked", Json()), Json({"example.test"}));
    EXPECT_EQ(settings->value(WebFilterController::versionKey), Json("1"));
    ASSERT_TRUE(runUntil([&] { return log.has("registered with the filter: true"); }));
    ASSERT_TRUE(runUntil([&] { return filterSaid("rules: 1 blocked"); }));

    // A listed host fails at once, others pass; the block comes back to the blocker.
    EXPECT_EQ(http("other.test"), 0);
    expectBlockedFast(http("example.test"), "example.test");
    EXPECT_TRUE(runUntil([&] { return shieldShownFor("example.test"); })) << "the report did not reach the blocker";

    // The filter dies; the rules change meanwhile; it comes back.
    stopFilter(SIGKILL);
    ASSERT_TRUE(runUntil([&] { return log.has("the filter cannot be reached (the server closed the connection); trying again in 3 s"); }));
    // The page hears it, and asking again says so too: the saved
    // configuration alone does not make the filter on.
    EXPECT_TRUE(runUntil([&] { return sitesEventSaid("unreachable"); }));
    EXPECT_EQ(call("status").value("sites", ""), "unreachable");
    call("setSitesOn", {{"on", false}});
    EXPECT_TRUE(runUntil([&] { return savedRules().value("blocked", Json()) == Json::array(); }))
        << "not written while the filter is down";
    // Started again by someone who set a tiny descriptor limit and the lowest
    // priority around pkexec: the filter starts from the system's settings.
    // (Only the soft limit here: raising a lowered hard limit back needs
    // CAP_SYS_RESOURCE, which root has on a machine but not in every container.)
    EXPECT_EQ(run({"/usr/bin/prlimit", "--nofile=16:", "--", "/usr/bin/nice", "-n", "19",
                   (packaged / "norvane-webfilter-install").string()})
                  .exitCode,
              0);
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    const auto soft = [](const std::string& line) { return std::stoull(line.substr(26)); };
    EXPECT_EQ(soft(limitLine(filterPid(), "Max open files")),
              std::min<unsigned long long>(soft(limitLine(1, "Max open files")), own.rlim_max));
    EXPECT_EQ(niceOf(filterPid()), 0);
    const auto registered = [&] {
        return log.all().find("registered with the filter: true") != log.all().rfind("registered with the filter: true");
    };
    ASSERT_TRUE(runUntil(registered, 60s)) << "the controller did not reconnect";
    EXPECT_TRUE(runUntil([&] { return filter->status() == WebFilterController::Status::on; }));
    EXPECT_EQ(call("status").value("sites", ""), "on");
    ASSERT_TRUE(runUntil([&] { return filterSaid("rules: 0 blocked"); }));
    EXPECT_EQ(http("example.test"), 0) << "the rules written while it was down are in force";
}

}  // namespace
}  // namespace norvane

// Hides the machine's systemd from this process and its children (a mount
// namespace of their own with an empty /run/systemd): the installer then
// starts the filter itself, inside the test's network namespace, instead of
// installing a service on the machine. The reason when it cannot, else empty.
std::string hideSystemd() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make the mounts private";
    if (access("/run/systemd", F_OK) == 0 && mount("tmpfs", "/run/systemd", "tmpfs", 0, "size=1m") != 0)
        return "cannot hide /run/systemd";
    return {};
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    norvane::namespaceError = norvane::test::enterNetworkNamespace();
    if (norvane::namespaceError.empty()) norvane::namespaceError = hideSystemd();
    // The filter the installer starts outlives it: this process adopts it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return RUN_ALL_TESTS();
}
