// The browser guard of the application, on the real desktop, for the
// browser end-to-end script: the X11 workspace, the companion socket and the
// hosts' manifests exactly as the application makes them (BrowserCompanions),
// and the unchanged guard logic with the blocking rules reduced to a list of
// blocked hosts given on the command line. It writes what happens, one line
// each, to standard output:
//   ready                      listening, manifests written
//   front <identifier>         the front application changed
//   redirected <site>          the guard sent a tab of <site> to the blocked page
//   allowed <site>             the site was allowed from its page (and no longer blocked)
//   refused <identifier>       the browser counts as refusing
//   tab <ms> <address>         the front tab's address, as its companion reports
//                              it, changed (<ms>: monotonic milliseconds)
#include <glib.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/blocking/BrowserGuard.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/browser/BrowserCompanions.h"
#include "platform/linux/desktop/x11/X11Workspace.h"

namespace {

// The guard's and the companions' log, on standard error for the script's record.
class ErrorLog final : public norvane::LogSink {
public:
    void write(norvane::LogLevel, std::string_view subsystem, std::string_view category,
               std::string_view message) override {
        std::fprintf(stderr, "%.*s/%.*s: %.*s\n", static_cast<int>(subsystem.size()), subsystem.data(),
                     static_cast<int>(category.size()), category.data(), static_cast<int>(message.size()),
                     message.data());
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace norvane;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::set<std::string> blocked;
    for (int i = 1; i < argc; ++i) blocked.insert(argv[i]);

    GlibMainLoop loop;
    SystemClock clock;
    ErrorLog log;
    auto workspace = X11Workspace::connect(log);
    if (!workspace) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    BrowserCompanions companions(clock, log);
    NoBrowserScripting scripts;
    BrowserGuard guard(*workspace, scripts, loop, clock, log, &companions.tabs());
    guard.reason = [&](const std::string& host) -> std::optional<std::string> {
        const auto site = host.starts_with("www.") ? host.substr(4) : host;
        if (blocked.contains(site)) return "blacklist";
        return std::nullopt;
    };
    guard.allow = [&](const std::string& site) {
        std::printf("allowed %s\n", site.c_str());
        return blocked.erase(site) > 0;
    };
    guard.watch(true);

    // What changed, looked at a few times a second.
    std::string front;
    std::optional<std::string> tab;
    std::set<std::string> redirected, refused;
    auto report = loop.repeat(Duration{0.1}, [&] {
        const auto app = workspace->frontmostApplication();
        auto id = app && app->bundleIdentifier ? *app->bundleIdentifier : std::string("-");
        if (app && !app->bundleIdentifier) id += " (process " + std::to_string(app->processId) + ")";
        if (id != front) std::printf("front %s\n", (front = id).c_str());
        if (app && app->bundleIdentifier && guard.guards(*app->bundleIdentifier) &&
            !guard.refused().contains(*app->bundleIdentifier)) {
            const auto now = companions.tabs().frontTab(*app).text;
            if (now && now != tab)
                std::printf("tab %lld %s\n", static_cast<long long>(g_get_monotonic_time() / 1000), now->c_str());
            if (now) tab = now;
        }
        for (const auto& [site, entry] : guard.redirected())
            if (redirected.insert(site + " " + std::to_string(entry.at.time_since_epoch().count())).second)
                std::printf("redirected %s\n", site.c_str());
        for (const auto& browser : guard.refused())
            if (refused.insert(browser).second) std::printf("refused %s\n", browser.c_str());
    });
    std::printf("ready\n");
    GMainLoop* main = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(main);
    return 0;
}
