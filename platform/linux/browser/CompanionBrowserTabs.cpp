#include "platform/linux/browser/CompanionBrowserTabs.h"

#include <set>

namespace norvane {
namespace {

// The browsers with a companion, as the identity table names them: the
// Chromium family (one extension for all) and Firefox (the same extension).
const std::set<std::string, std::less<>>& companionBrowsers() {
    static const std::set<std::string, std::less<>> browsers{
        "org.chromium.Chromium", "com.google.Chrome", "com.google.Chrome.beta", "com.brave.Browser",
        "com.microsoft.edgemac", "com.vivaldi.Vivaldi", "org.mozilla.firefox",
    };
    return browsers;
}

bool isText(const Json& message, const char* key) { return message.contains(key) && message[key].is_string(); }

// An absent or null member, or one of the expected kind.
bool isOptional(const Json& message, const char* key, bool (Json::*kind)() const noexcept) {
    if (!message.contains(key)) return true;
    const auto& value = message[key];
    return value.is_null() || (value.*kind)();
}

}  // namespace

CompanionBrowserTabs::CompanionBrowserTabs(const Clock& clock, LogSink& log)
    : clock(clock), log(log, "com.wrenfield.app", "browser") {}

bool CompanionBrowserTabs::serves(const std::string& browser) { return companionBrowsers().contains(browser); }

std::size_t CompanionBrowserTabs::companions() const {
    std::size_t count = 0;
    for (const auto& [id, companion] : connections) count += companion.browser.has_value();
    return count;
}

void CompanionBrowserTabs::opened(std::uint64_t connection, Send send) {
    connections[connection] = Companion{std::move(send)};
}

void CompanionBrowserTabs::closed(std::uint64_t connection) {
    const auto it = connections.find(connection);
    if (it == connections.end()) return;
    if (it->second.browser) log.notice("companion of " + *it->second.browser + " left");
    connections.erase(it);
}

bool CompanionBrowserTabs::received(std::uint64_t connection, const Json& message) {
    const auto it = connections.find(connection);
    if (it == connections.end()) return false;
    auto& companion = it->second;
    if (!message.is_object() || !isText(message, "type")) return false;
    const auto& type = message["type"].get_ref<const std::string&>();
    if (type == "hello") {
        if (companion.browser || !isText(message, "browser") || !isOptional(message, "pid", &Json::is_number_integer))
            return false;
        const auto browser = message["browser"].get<std::string>();
        // A host started by something that is not a browser with a companion
        // has nothing to serve.
        if (!serves(browser)) {
            log.notice("a browser host serves no browser with a companion; closing it");
            return false;
        }
        companion.browser = browser;
        companion.browserProcess = message.contains("pid") && !message["pid"].is_null() ? message["pid"].get<std::int64_t>() : 0;
        waitingSince.erase(browser);
        log.notice("companion of " + browser + " arrived");
        return true;
    }
    if (!companion.browser) return false;  // the host says whom it serves before anything else
    if (type == "tab") {
        if (!isOptional(message, "url", &Json::is_string) || !isOptional(message, "tab", &Json::is_number_integer))
            return false;
        companion.reported = true;
        companion.heard = ++reports;
        companion.address.reset();
        companion.tab.reset();
        if (message.contains("url") && message["url"].is_string()) {
            auto address = message["url"].get<std::string>();
            if (address.size() <= maxAddressBytes) companion.address = std::move(address);
        }
        if (message.contains("tab") && message["tab"].is_number_integer()) companion.tab = message["tab"].get<std::int64_t>();
        return true;
    }
    if (type == "show") {
        if (onShow) onShow();
        return true;
    }
    return true;  // a message of a later companion: passed over
}

CompanionBrowserTabs::Companion* CompanionBrowserTabs::companionOf(const RunningApplication& browser) {
    Companion* best = nullptr;
    for (auto& [id, companion] : connections) {
        if (companion.browser != browser.bundleIdentifier) continue;
        // The companion of that very process first (a second profile runs a
        // browser process of its own), else the one heard from last.
        const bool same = browser.processId != 0 && companion.browserProcess == browser.processId;
        const bool bestSame = best && browser.processId != 0 && best->browserProcess == browser.processId;
        if (!best || (same && !bestSame) || (same == bestSame && companion.heard > best->heard)) best = &companion;
    }
    return best;
}

ScriptOutcome CompanionBrowserTabs::missing(const std::string& browser) {
    const auto now = clock.now();
    auto [it, fresh] = waitingSince.try_emplace(browser, now);
    if (fresh || now < it->second) {
        it->second = now;
        return {};
    }
    if ((now - it->second).count() < arrivalGrace) return {};
    return {std::nullopt, ScriptRunner::notAllowedError};
}

ScriptOutcome CompanionBrowserTabs::frontTab(const RunningApplication& browser) {
    const auto id = browser.bundleIdentifier.value_or("");
    auto* companion = companionOf(browser);
    if (!companion) return missing(id);
    waitingSince.erase(id);
    // Reports come when the tab changes; asking as well makes up for one lost
    // on the way. The answer comes with a later read.
    (void)companion->send(Json{{"type", "query"}});
    if (!companion->reported) return {};
    return {companion->address, std::nullopt};
}

ScriptOutcome CompanionBrowserTabs::navigate(const RunningApplication& browser, const std::string& address) {
    auto* companion = companionOf(browser);
    if (!companion) return {};
    Json message{{"type", "navigate"}, {"url", address}, {"tab", nullptr}};
    if (companion->tab) message["tab"] = *companion->tab;
    (void)companion->send(message);
    // What the tab shows now is unknown until the companion says so.
    companion->reported = false;
    companion->address.reset();
    return {};
}

}  // namespace norvane
