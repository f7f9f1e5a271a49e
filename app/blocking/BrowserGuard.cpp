#include "app/blocking/BrowserGuard.h"

#include <algorithm>
#include "platform/BlockingTables.h"
#include "app/blocking/WebAddress.h"

namespace norvane {
namespace {

const std::map<std::string, BrowserGuard::Dialect, std::less<>>& browsers() {
    using D = BrowserGuard::Dialect;
    static const std::map<std::string, D, std::less<>> table{
        {"com.apple.Safari", D::safari},          {"com.apple.SafariTechnologyPreview", D::safari},
        {"com.google.Chrome", D::chromium},       {"com.google.Chrome.beta", D::chromium},
        {"org.chromium.Chromium", D::chromium},   {"com.brave.Browser", D::chromium},
        {"com.microsoft.edgemac", D::chromium},   {"company.thebrowser.Browser", D::chromium},
        {"com.vivaldi.Vivaldi", D::chromium},
    };
    return table;
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool isProductSite(const std::string& host) {
    return blocking::matchesList(host, {std::string(blocking::productSiteHost)});
}

std::string escapedForScript(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {  // backslashes and quotes in one pass: added backslashes are never doubled
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

const std::optional<std::string>* firstValue(const WebAddress& address, const std::string& name) {
    for (const auto& item : address.queryItems)
        if (item.name == name) return &item.value;
    return nullptr;
}

}  // namespace

struct BrowserGuard::Front {
    RunningApplication app;
    std::string browser;
};

std::string readingScript(const std::string& browser, BrowserGuard::Dialect dialect) {
    return "tell application id \"" + browser + "\" to if (count of windows) > 0 then get URL of " +
           BrowserGuard::tabExpression(dialect);
}

std::string navigationScript(const std::string& browser, BrowserGuard::Dialect dialect, const std::string& address) {
    return "tell application id \"" + browser + "\" to set URL of " + BrowserGuard::tabExpression(dialect) + " to \"" +
           escapedForScript(address) + "\"";
}

std::string blockedPageAddress(const std::string& site, const std::string& reason) {
    return "https://" + std::string(blocking::productSiteHost) + "/blocked?site=" + percentEncodeQueryValue(site) +
           "&by=" + percentEncodeQueryValue(reason);
}

ScriptOutcome ScriptedBrowserTabs::frontTab(const RunningApplication& browser) {
    const auto id = browser.bundleIdentifier.value_or("");
    const auto found = BrowserGuard::dialect(id);
    if (!found) return {};
    return scripts.run(readingScript(id, *found), id);
}

ScriptOutcome ScriptedBrowserTabs::navigate(const RunningApplication& browser, const std::string& address) {
    const auto id = browser.bundleIdentifier.value_or("");
    const auto found = BrowserGuard::dialect(id);
    if (!found) return {};
    return scripts.run(navigationScript(id, *found, address), id);
}

BrowserGuard::BrowserGuard(Workspace& workspace, ScriptRunner& scripts, MainLoop& loop, const Clock& clock,
                           LogSink& log, BrowserTabs* given)
    : workspace(workspace),
      scripted(given ? nullptr : std::make_unique<ScriptedBrowserTabs>(scripts)),
      tabs(given ? *given : *scripted),
      loop(loop),
      clock(clock),
      log(log, "com.wrenfield.app", "browser") {}

void BrowserGuard::watch(bool on) {
    if (!on) {
        timer.reset();
        return;
    }
    if (timer) return;
    // The guard owns the timer, so the timer never outlives the guard.
    timer = loop.repeat(Duration{pollInterval}, [this] { poll(); });
}

bool BrowserGuard::supports(const std::string& bundleIdentifier) { return browsers().contains(bundleIdentifier); }

std::optional<BrowserGuard::Dialect> BrowserGuard::dialect(const std::string& bundleIdentifier) {
    const auto it = browsers().find(bundleIdentifier);
    if (it == browsers().end()) return std::nullopt;
    return it->second;
}

const char* BrowserGuard::tabExpression(Dialect dialect) {
    return dialect == Dialect::safari ? "current tab of front window" : "active tab of front window";
}

void BrowserGuard::poll() {
    const auto app = workspace.frontmostApplication();
    if (!app || !app->bundleIdentifier) return;
    if (!tabs.reaches(*app->bundleIdentifier)) return;
    const Front front{*app, *app->bundleIdentifier};
    if (refusedBrowsers.contains(front.browser)) return;

    const auto returnAddress = answer(tabs.frontTab(front.app), front.browser);
    if (!returnAddress) return;
    const auto address = WebAddress::parse(*returnAddress);
    if (!address || !address->scheme.starts_with("http") || !address->host) return;
    const auto host = lowercased(*address->host);
    if (isProductSite(host)) return handBack(front, *address);

    const auto why = reason(host);
    if (!why) return;
    const auto site = host.starts_with("www.") ? host.substr(4) : host;
    redirects[site] = Redirect{*returnAddress, clock.now()};
    log.notice("redirecting " + site + " in " + front.browser);
    navigate(front, blockedPageAddress(site, *why));
}

void BrowserGuard::handBack(const Front& front, const WebAddress& address) {
    if (address.path != "/blocked") return;
    const bool allowed = std::any_of(address.queryItems.begin(), address.queryItems.end(), [](const auto& item) {
        return item.name == "allow" && item.value == "1";
    });
    if (!allowed) return;
    const auto* site = firstValue(address, "site");
    if (!site || !*site) return;
    const auto entry = redirects.find(**site);
    if (entry == redirects.end()) return;
    if ((clock.now() - entry->second.at).count() >= handBackWindow) return;  // stale: the entry stays
    const auto back = entry->second.returnAddress;
    redirects.erase(entry);
    const bool done = allow(**site);
    log.notice("allowed " + **site + " from its page: " + (done ? "true" : "false"));
    navigate(front, back);
}

void BrowserGuard::navigate(const Front& front, const std::string& address) {
    (void)answer(tabs.navigate(front.app, address), front.browser);
}

std::optional<std::string> BrowserGuard::answer(ScriptOutcome outcome, const std::string& browser) {
    if (outcome.errorNumber) {
        if (*outcome.errorNumber == ScriptRunner::notAllowedError) {
            refusedBrowsers.insert(browser);
            log.notice("not allowed to control " + browser);
        }
        return std::nullopt;
    }
    return std::move(outcome.text);
}

}  // namespace norvane
