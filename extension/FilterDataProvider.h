#pragma once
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

private:
    Logger filterLog;
    FilterConfigurationSource& configuration;
    std::unique_ptr<Observation> observation;

    mutable std::mutex rulesLock;  // guards the map; Rules themselves are immutable
    std::unordered_map<UserId, std::shared_ptr<const Rules>> rulesByUser;
};

}  // namespace norvane
