#include "extension/FilterDataProvider.h"

#include "extension/DnsQuestion.h"
#include "extension/HostName.h"
#include "extension/KnownResolvers.h"
#include "extension/SavedConfiguration.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>

namespace norvane {
namespace {

constexpr int udpProtocol = 17;
constexpr int tcpProtocol = 6;

const std::shared_ptr<const Rules>& initialRules() {
    static const auto rules = std::make_shared<const Rules>();
    return rules;
}

enum class Application { browser, other, unknown };

// Whose the flow is, as far as the browsers list goes. With no browsers named
// nobody is asked: every flow is another application's.
Application classify(const Rules& rules, const FilterFlow& flow) {
    if (rules.browsers.empty()) return Application::other;
    const auto identifier = flow.sourceApplication ? flow.sourceApplication() : std::nullopt;
    if (!identifier) return Application::unknown;
    const bool browser = std::any_of(rules.browsers.begin(), rules.browsers.end(),
                                     [&](const std::string& prefix) { return identifier->starts_with(prefix); });
    return browser ? Application::browser : Application::other;
}

void lowerCase(std::string& host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

}  // namespace

// Whether the flow is a browser's, found out at most once and only when asked.
class FilterDataProvider::BrowserFlag {
public:
    BrowserFlag(const Rules& rules, const FilterFlow& flow) : rules(rules), flow(flow) {}
    // A browser's for certain (an application that cannot be told is not).
    bool get() { return application() == Application::browser; }
    // A browser's, or an application that cannot be told.
    bool mayBe() { return application() != Application::other; }

private:
    Application application() {
        if (!value) value = classify(rules, flow);
        return *value;
    }

    const Rules& rules;
    const FilterFlow& flow;
    std::optional<Application> value;
};

bool FilterDataProvider::LoggedOnce::first(const std::string& key) {
    std::lock_guard guard(lock);
    if (keys.size() >= limit) return false;
    return keys.insert(key).second;
}

FilterDataProvider::FilterDataProvider(LogSink& log, FilterConfigurationSource& configuration)
    : filterLog(log, "com.wrenfield.app.WebFilter", "filter"), configuration(configuration) {}

FilterDataProvider::~FilterDataProvider() { stopFilter(); }

void FilterDataProvider::startFilter() {
    if (observation) return;
    // The source reports every saved configuration first and then each change,
    // on one thread, so an older read never replaces a newer one.
    observation = configuration.observe(
        [this](UserId user, std::optional<std::string> saved) { loadRules(user, saved); });
}

void FilterDataProvider::stopFilter() { observation.reset(); }

void FilterDataProvider::loadRules(UserId user, const std::optional<std::string>& saved) {
    std::shared_ptr<const Rules> rules;
    // One user's rules failing to load (too many entries, no memory for them)
    // leaves that user without rules and every other user as they were.
    try {
        bool tooLarge = false;
        std::optional<Rules> read = saved ? rulesFromSavedConfiguration(*saved, &tooLarge) : std::nullopt;
        if (tooLarge)
            filterLog.error("rules of user " + std::to_string(user) + " refused: more than " +
                            std::to_string(maxRulesEntries) + " entries");
        rules = std::make_shared<const Rules>(read ? std::move(*read) : Rules());
    } catch (const std::exception& error) {
        filterLog.error("rules of user " + std::to_string(user) + " not loaded: " + error.what());
        rules = initialRules();
    }
    const std::string line = rules->summary();
    {
        std::lock_guard guard(rulesLock);
        rulesByUser[user] = std::move(rules);
    }
    filterLog.debug("rules of user " + std::to_string(user));
    filterLog.notice(line);
    if (rulesRead) rulesRead(user);
}

std::set<UserId> FilterDataProvider::usersWithRules() const {
    std::lock_guard guard(rulesLock);
    std::set<UserId> users;
    for (const auto& [user, rules] : rulesByUser)
        if (!rules->inactive()) users.insert(user);
    return users;
}

std::shared_ptr<const Rules> FilterDataProvider::rules(std::optional<UserId> user) const {
    if (!user) return initialRules();
    std::lock_guard guard(rulesLock);
    const auto found = rulesByUser.find(*user);
    return found == rulesByUser.end() ? initialRules() : found->second;
}

bool FilterDataProvider::hasRules(UserId user) const {
    // Asked for every new flow: no snapshot taken, just a look.
    std::lock_guard guard(rulesLock);
    const auto found = rulesByUser.find(user);
    return found != rulesByUser.end() && !found->second->inactive();
}

bool FilterDataProvider::isBrowserFlow(const Rules& rules, const FilterFlow& flow) {
    return classify(rules, flow) == Application::browser;
}

bool FilterDataProvider::isAddressLiteral(const std::string& text) {
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool FilterDataProvider::allowsHost(const Rules& rules, std::string host, bool browser, std::optional<UserId> user) {
    // Hosts reach the filter as ASCII (names from the wire, address literals).
    lowerCase(host);
    return allowsLowerCaseHost(rules, host, browser, user);
}

bool FilterDataProvider::allowsLowerCaseHost(const Rules& rules, const std::string& host, bool browser,
                                             std::optional<UserId> user) {
    if (rules.exemptIndex.matches(host)) return true;
    if (rules.blockedIndex.matches(host)) {
        filterLog.notice("blocked " + host);
        if (reportBlocked && user) reportBlocked(*user, host);
        return false;
    }
    if (browser && rules.allowOnly && !rules.allowOnlyIndex.matches(host)) {
        filterLog.notice("not allowed " + host);
        return false;
    }
    return true;
}

bool FilterDataProvider::judgeHost(const Rules& rules, std::string host, BrowserFlag& browser,
                                   std::optional<UserId> user) {
    lowerCase(host);
    // A browser resolving through one of these would never ask the system
    // resolver, whose HTTPS records of blocked sites are refused.
    if (isKnownResolver(host) && !rules.exemptIndex.matches(host) && browser.mayBe()) {
        if (encryptedDnsEndpoints.first(host)) filterLog.notice("encrypted DNS refused " + host);
        return false;
    }
    // The browser flag matters only under allowOnly; allowsHost asks for it then.
    const bool isBrowser = rules.allowOnly ? browser.get() : false;
    return allowsLowerCaseHost(rules, host, isBrowser, user);
}

bool FilterDataProvider::refusesDnsQuery(const Rules& rules, const FilterFlow& flow,
                                         std::span<const std::uint8_t> bytes) {
    if (rules.blocked.empty()) return false;
    std::string refused;  // the name is gone with the reading
    const bool tcp = flow.socketProtocol == tcpProtocol;
    const bool found = anyDnsQuestion(bytes, tcp, dnsTypeHttps, [&](std::string_view name) {
        if (!rules.blockedIndex.matches(name) || rules.exemptIndex.matches(name)) return false;
        refused = name;
        return true;
    });
    // Asked for every page load of the site: not worth a line each time.
    if (found) filterLog.debug("refused HTTPS records of " + refused);
    return found;
}

bool FilterDataProvider::refusesEncryptedDnsPort(const FilterFlow& flow, BrowserFlag& browser) {
    if (browser.mayBe()) return true;
    // Another application's own resolver: its answers are out of the filter's
    // sight, so say so once per server.
    const std::string where = flow.remoteHostname.value_or("?");
    if (encryptedDnsEndpoints.first(std::to_string(flow.user.value_or(0)) + " " + where))
        filterLog.notice("encrypted DNS to " + where + " by another application passes unseen");
    return false;
}

NewFlowVerdict FilterDataProvider::handleNewFlow(const FilterFlow& flow) {
    const auto snapshot = rules(flow.user);
    const Rules& r = *snapshot;
    if (r.inactive()) return NewFlowVerdict::allow;
    if (!flow.isSocketFlow) return NewFlowVerdict::allow;
    BrowserFlag browser(r, flow);
    if (flow.socketProtocol == udpProtocol) {
        // Each DNS query is judged by its question, whoever asks: the data
        // verdict of the datagram itself.
        if (flow.remotePort == dnsPort && !r.blocked.empty()) return NewFlowVerdict::peek;
        if (flow.remotePort == encryptedDnsPort)
            return refusesEncryptedDnsPort(flow, browser) ? NewFlowVerdict::drop : NewFlowVerdict::allow;
        // Only QUIC is judged: other datagrams pass without asking whose they are.
        if (flow.remotePort != "443") return NewFlowVerdict::allow;
        // No QUIC for browsers: they fall back to TCP, which is judged by host.
        // A flow whose application cannot be told may be a browser's; letting
        // its QUIC through would let a blocked site through, while dropping it
        // costs whoever it is no more than that same fallback.
        return browser.mayBe() ? NewFlowVerdict::drop : NewFlowVerdict::allow;
    }
    if (flow.socketProtocol == tcpProtocol) {
        // No DNS over TLS for browsers either: they fall back to the system
        // resolver, as when the server is unreachable.
        if (flow.remotePort == encryptedDnsPort && refusesEncryptedDnsPort(flow, browser)) return NewFlowVerdict::drop;
        // DNS over TCP: its queries are in the first bytes.
        if (flow.remotePort == dnsPort && !r.blocked.empty()) return NewFlowVerdict::peek;
        // Allow-only restricts browsers only.
        if (r.blocked.empty() && !browser.get()) return NewFlowVerdict::allow;
        const std::optional<std::string>& host = flow.urlHost ? flow.urlHost : flow.remoteHostname;
        if (!host || host->empty() || isAddressLiteral(*host)) return NewFlowVerdict::peek;
        return judgeHost(r, *host, browser, flow.user) ? NewFlowVerdict::allow : NewFlowVerdict::drop;
    }
    return NewFlowVerdict::allow;
}

DataVerdict FilterDataProvider::handleOutboundData(const FilterFlow& flow, std::span<const std::uint8_t> bytes) {
    const auto snapshot = rules(flow.user);
    if (flow.remotePort == dnsPort) {
        if (refusesDnsQuery(*snapshot, flow, bytes)) return DataVerdict::drop;
        // A datagram holds nothing else to judge.
        if (flow.socketProtocol != tcpProtocol) return DataVerdict::allow;
    }
    auto host = serverName(bytes);
    const bool encryptedHello = host && hasEncryptedClientHello(bytes);
    if (!host) host = hostHeader(bytes);
    // Fail open: nothing to judge by.
    if (!host) return DataVerdict::allow;
    BrowserFlag browser(*snapshot, flow);
    // Counted before the verdict (which may log and report): asking whose the
    // flow is may postpone the whole verdict until the name is known.
    if (encryptedHello && !snapshot->inactive() && browser.get()) {
        ++encryptedHellos;
        if (encryptedHelloNames.first(*host))
            filterLog.notice("a browser sent an encrypted client hello (outer name " + *host +
                             "): its policy against it is missing, so the site it hides is not judged");
    }
    return judgeHost(*snapshot, *host, browser, flow.user) ? DataVerdict::allow : DataVerdict::drop;
}

}  // namespace norvane
