#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "extension/Rules.h"
#include "platform/FilterConfigurationSource.h"
#include "platform/FilterFlow.h"
#include "platform/Log.h"

namespace norvane {

// The filter's decisions: per user rules read from the saved configurations,
// and the verdict for each new flow and for a peeked flow's first bytes.
// Verdicts may run on any thread, concurrently with rule changes; each works
// on one snapshot of its user's rules.
class FilterDataProvider final : public FlowJudge {
public:
    FilterDataProvider(LogSink& log, FilterConfigurationSource& configuration);
    ~FilterDataProvider() override;

    // Called with each host dropped because it is in "blocked", and the user
    // whose flow it was, on the verdict's thread. Set before startFilter.
    std::function<void(UserId user, const std::string& host)> reportBlocked;
    // Called after each reading of a user's rules (on the reading's thread),
    // whether or not they changed. Set before startFilter.
    std::function<void(UserId user)> rulesRead;

    // Reads every user's rules and keeps them current until stopFilter. Never
    // fails: a user without a readable configuration has no rules.
    void startFilter();
    // Ends the observation; the rules stay as they are.
    void stopFilter();

    // Replaces the user's rules as a whole with those of the saved
    // configuration's text (none, disabled or malformed: the initial rules).
    void loadRules(UserId user, const std::optional<std::string>& savedConfiguration);
    [[nodiscard]] std::shared_ptr<const Rules> rules(std::optional<UserId> user) const;
    // Whether any rule of the user's is active (none: every flow of theirs is
    // allowed unexamined, so the platform may leave those flows alone).
    [[nodiscard]] bool hasRules(UserId user) const;
    // Every user for whom hasRules holds.
    [[nodiscard]] std::set<UserId> usersWithRules() const;

    NewFlowVerdict handleNewFlow(const FilterFlow& flow) override;
    DataVerdict handleOutboundData(const FilterFlow& flow, std::span<const std::uint8_t> bytes) override;

    // True = allow. Lower-cases the host; exempt, then blocked (logged and
    // reported to `user`, when known), then allowOnly for browsers (logged only).
    bool allowsHost(const Rules& rules, std::string host, bool browser, std::optional<UserId> user = std::nullopt);
    // A flow whose application cannot be told is not a browser's here; only its
    // QUIC is dropped as a browser's would be (handleNewFlow).
    static bool isBrowserFlow(const Rules& rules, const FilterFlow& flow);
    static bool isAddressLiteral(const std::string& text);

    // Browser ClientHellos seen with the encrypted_client_hello extension
    // while their user's rules were active (each is logged once per outer name).
    [[nodiscard]] std::uint64_t encryptedClientHellos() const { return encryptedHellos.load(); }

    // The well-known ports of DNS and of DNS over TLS (or QUIC).
    static constexpr const char* dnsPort = "53";
    static constexpr const char* encryptedDnsPort = "853";

private:
    class BrowserFlag;
    // Keys already logged, so a repeated event is logged once; bounded, and
    // what comes past the bound is not logged at all.
    class LoggedOnce {
    public:
        bool first(const std::string& key);

    private:
        static constexpr std::size_t limit = 1024;
        std::mutex lock;
        std::set<std::string> keys;
    };

    // The verdict for a host the flow names: allowsHost, with browsers also
    // refused the known encrypted-DNS resolvers.
    bool judgeHost(const Rules& rules, std::string host, BrowserFlag& browser, std::optional<UserId> user);
    bool allowsLowerCaseHost(const Rules& rules, const std::string& host, bool browser, std::optional<UserId> user);
    // A DNS query (a datagram, or a TCP stream's first bytes) asking for the
    // HTTPS records of a blocked host: those carry its Encrypted Client Hello keys.
    bool refusesDnsQuery(const Rules& rules, const FilterFlow& flow, std::span<const std::uint8_t> bytes);
    // DNS over TLS (or QUIC) on its own port: refused for browsers, and for
    // anyone else let through with one line in the log.
    bool refusesEncryptedDnsPort(const FilterFlow& flow, BrowserFlag& browser);

    std::atomic<std::uint64_t> encryptedHellos{0};
    LoggedOnce encryptedHelloNames;
    LoggedOnce encryptedDnsEndpoints;

    Logger filterLog;
    FilterConfigurationSource& configuration;
    std::unique_ptr<Observation> observation;

    mutable std::mutex rulesLock;  // guards the map; Rules themselves are immutable
    std::unordered_map<UserId, std::shared_ptr<const Rules>> rulesByUser;
};

}  // namespace norvane
