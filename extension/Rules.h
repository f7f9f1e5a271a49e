#pragma once
#include <optional>
#include <string>
#include <vector>

#include "extension/HostIndex.h"
#include "platform/Json.h"

namespace norvane {

// The rules of one user, parsed from the rules dictionary that the application
// stores as the filter configuration's vendor configuration. Built once and
// never changed: a new configuration makes a new Rules, swapped in whole.
// Moved, never copied: the indexes refer to the lists' strings.
struct Rules {
    Rules() = default;
    Rules(Rules&&) = default;
    Rules& operator=(Rules&&) = default;
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;

    std::vector<std::string> blocked;
    std::optional<std::vector<std::string>> allowOnly;
    std::vector<std::string> browsers;
    std::vector<std::string> exempt;

    // The host lists, indexed for lookups (same answers as matchesList).
    HostIndex blockedIndex;
    HostIndex allowOnlyIndex;
    HostIndex exemptIndex;

    // Reads "blocked", "allowOnly", "browsers" and "exempt"; a value that is
    // not a list of text counts as absent; every other key is ignored. Anything
    // that is not a dictionary gives the initial rules (all empty, no allowOnly).
    static Rules fromDictionary(const Json& dictionary);
    // The same, taking the texts out of the dictionary instead of copying them
    // (a list of a million hosts is not held twice while it is read).
    static Rules fromDictionary(Json&& dictionary);

    // The rules dictionary inside a saved filter configuration:
    //   {"enabled": true, "displayName": "...",
    //    "providerConfiguration": {"vendorConfiguration": {...rules...}}}
    // A configuration that is not enabled, or has no vendor configuration,
    // gives an empty dictionary (no rules). The answer refers into the argument.
    static const Json& vendorConfiguration(const Json& savedConfiguration);
    static Json vendorConfiguration(Json&& savedConfiguration);

    // "rules: N blocked, allowOnly M" with M = -1 when allowOnly is absent.
    [[nodiscard]] std::string summary() const;

    // No rule is active: every flow is allowed after this one test.
    [[nodiscard]] bool inactive() const { return !allowOnly && blocked.empty(); }
};

}  // namespace norvane
